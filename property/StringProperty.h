// The framework's string property: the string-property storage plus the two operations every
// property type supplies.
//
// `kor::StringProperty` adds no state to `kor::AbstractProperty<kor::StringType, kor::StringType,
// kor::PropertyInterface>`; everything said there of values, defaults, notifications, references
// and costs holds here. It lives in a header so that the storage is compiled into whoever uses
// it (the plug-in library carries it), not into the host library.
#ifndef KORVANE_PROPERTY_STRINGPROPERTY_H
#define KORVANE_PROPERTY_STRINGPROPERTY_H

#include "host/Graph.h"
#include "host/PropertyInterface.h"
#include "host/Types.h"
#include "property/AbstractProperty.h"

#include <string>

namespace kor {

class StringProperty : public AbstractProperty<StringType, StringType, PropertyInterface> {
public:
  explicit StringProperty(Graph* g, const std::string& n = std::string())
      : AbstractProperty<StringType, StringType, PropertyInterface>(g, n) {}

  PropertyInterface* clonePrototype(Graph* g, const std::string& n) const override {
    auto* p = new StringProperty(g, n);
    p->setAllNodeValue(getNodeDefaultValue());
    p->setAllEdgeValue(getEdgeDefaultValue());
    if (!n.empty() && g != nullptr && !g->addLocalProperty(n, p)) {
      delete p;
      return nullptr;
    }
    return p;
  }

  std::string getTypename() const override { return StringType::typeName(); }
};

} // namespace kor

#endif
