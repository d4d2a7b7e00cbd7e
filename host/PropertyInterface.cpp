/*
 * Defines the virtual destructors that make deletion through base pointers work.
 */
#include "host/PropertyInterface.h"

namespace kor {

PropertyInterface::MetaValueCalculator::~MetaValueCalculator() {}
PropertyInterface::~PropertyInterface() {}

} // namespace kor
