/*
 * Gives a plug-in its default answers, cutting version parts out of dotted release texts, and
 * makes a factory leave the registry when it is destroyed.
 */
#include "host/Plugin.h"

#include "host/PluginLister.h"

namespace kor {

namespace {

// For "2.10.3" and which = 1, begin moves to 2 and the result is "10"; "2" has no such part and
// gives an empty text.
std::string releasePart(const std::string& release, unsigned int which) {
  std::size_t begin = 0;
  for (unsigned int i = 0; i < which; ++i) {
    begin = release.find('.', begin);
    if (begin == std::string::npos)
      return std::string();
    ++begin;
  }
  return release.substr(begin, release.find('.', begin) - begin);
}

} // namespace

Plugin::~Plugin() {}
std::string Plugin::major() const {
  return releasePart(release(), 0);
}
std::string Plugin::minor() const {
  return releasePart(release(), 1);
}
std::string Plugin::korvaneMajor() const {
  return releasePart(korvaneRelease(), 0);
}
std::string Plugin::korvaneMinor() const {
  return releasePart(korvaneRelease(), 1);
}
int Plugin::id() const {
  return 0;
}
std::string Plugin::programmingLanguage() const {
  return "C++";
}

PluginContext::~PluginContext() {}
AlgorithmContext::~AlgorithmContext() {}
FactoryInterface::~FactoryInterface() {
  PluginLister::unregisterPlugin(this);
}

} // namespace kor
