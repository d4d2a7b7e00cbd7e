// Symbol visibility of the host library.
//
// The host library is built with hidden visibility; the classes and functions it offers to plug-ins
// and hosts carry KOR_API so that they, and only they, are exported from libkorvane-core.
#ifndef KORVANE_HOST_EXPORT_H
#define KORVANE_HOST_EXPORT_H

#define KOR_API __attribute__((visibility("default")))

#endif
