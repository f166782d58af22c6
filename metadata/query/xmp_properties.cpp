/*
 * Maps the query paths' fixed prefixes to XMP namespace URIs and reads properties of a parsed
 * packet through exempi. Parse keeps one parsed document in fXmp, freeing any earlier one. Get
 * splits "prefix:Name", looks up the prefix's namespace, asks the toolkit for the property and
 * joins array items. InitOnce sets up the toolkit on the first Parse.
 */
#include "metadata/query/xmp_properties.h"

#include <exempi/xmp.h>

#include <cstring>

namespace tav::meta {

namespace {

struct PrefixNamespace {
  const char* prefix;
  const char* uri;
};

// The prefixes that query paths may name, with their namespaces.
constexpr PrefixNamespace kNamespaces[] = {
    {"xmp", "http://ns.adobe.com/xap/1.0/"},
    {"exif", "http://ns.adobe.com/exif/1.0/"},
    {"tiff", "http://ns.adobe.com/tiff/1.0/"},
    {"aux", "http://ns.adobe.com/exif/1.0/aux/"},
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"xmpidq", "http://ns.adobe.com/xmp/Identifier/qual/1.0/"},
    {"xmpRights", "http://ns.adobe.com/xap/1.0/rights/"},
    {"xmpMM", "http://ns.adobe.com/xap/1.0/mm/"},
    {"xmpBJ", "http://ns.adobe.com/xap/1.0/bj/"},
    {"xmpTPg", "http://ns.adobe.com/xap/1.0/t/pg/"},
    {"pdf", "http://ns.adobe.com/pdf/1.3/"},
    {"photoshop", "http://ns.adobe.com/photoshop/1.0/"},
    {"Iptc4xmpCore", "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/"},
    {"stDim", "http://ns.adobe.com/xap/1.0/sType/Dimensions#"},
    {"xapGImg", "http://ns.adobe.com/xap/1.0/g/img/"},
    {"stEvt", "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#"},
    {"stRef", "http://ns.adobe.com/xap/1.0/sType/ResourceRef#"},
    {"stVer", "http://ns.adobe.com/xap/1.0/sType/Version#"},
    {"stJob", "http://ns.adobe.com/xap/1.0/sType/Job#"},
    {"crs", "http://ns.adobe.com/camera-raw-settings/1.0/"},
    {"xmpDM", "http://ns.adobe.com/xmp/1.0/DynamicMedia/"},
    {"MicrosoftPhoto", "http://ns.microsoft.com/photo/1.0/"},
    {"MP", "http://ns.microsoft.com/photo/1.2/"},
    {"MPRI", "http://ns.microsoft.com/photo/1.2/t/RegionInfo#"},
    {"MPReg", "http://ns.microsoft.com/photo/1.2/t/Region#"},
};

// The toolkit is initialised once for the process and never shut down: other layers use it too.
bool InitOnce() {
  // The result is cached in a function-local static, so a failed initialisation makes every later
  // Parse fail as well.
  static const bool ok = xmp_init();
  return ok;
}

// Owns one exempi string for the scope of a call, so each early return in Get still frees it.
struct XmpString {
  XmpStringPtr s = xmp_string_new();
  ~XmpString() { xmp_string_free(s); }
  const char* c() const { return xmp_string_cstr(s); }
};

}  // namespace

// A linear search over the table. Prefixes compare case-sensitively, so "EXIF" finds nothing.
const char* XmpProperties::NamespaceOfPrefix(const std::string& prefix) {
  for (const auto& n : kNamespaces)
    if (prefix == n.prefix) return n.uri;
  return nullptr;
}

XmpProperties::XmpProperties() = default;

XmpProperties::~XmpProperties() {
  if (fXmp) xmp_free(static_cast<XmpPtr>(fXmp));
}

bool XmpProperties::Parse(const char* packet, size_t size) {
  if (!InitOnce() || !packet || size == 0) return false;
  if (fXmp) xmp_free(static_cast<XmpPtr>(fXmp));
  XmpPtr x = xmp_new_empty();
  if (!x) return false;
  // When parsing fails, the new document is freed and fXmp is cleared, so Get then returns false
  // instead of reading the earlier packet.
  if (!xmp_parse(x, packet, size)) {
    xmp_free(x);
    fXmp = nullptr;
    return false;
  }
  fXmp = x;
  return true;
}

bool XmpProperties::Get(const std::string& qualifiedName, std::string& value) const {
  if (!fXmp) return false;
  const size_t colon = qualifiedName.find(':');
  // Rejects a name with no colon, an empty prefix or an empty name: "exif:" and ":FNumber" both
  // fail.
  if (colon == std::string::npos || colon == 0 || colon + 1 >= qualifiedName.size()) return false;
  const char* ns = NamespaceOfPrefix(qualifiedName.substr(0, colon));
  if (!ns) return false;
  const std::string name = qualifiedName.substr(colon + 1);
  auto* x = static_cast<XmpPtr>(fXmp);
  XmpString v;
  uint32_t options = 0;
  if (!xmp_get_property(x, ns, name.c_str(), v.s, &options)) return false;
  // A property that is not an array is returned as its text.
  if (!XMP_IS_PROP_ARRAY(options)) {
    value = v.c();
    return true;
  }
  value.clear();
  // Array items are numbered from 1, and the loop stops at the first index the toolkit does not
  // return. So ["a", "b"] becomes "a; b", and an empty array gives an empty string with true.
  for (int32_t i = 1;; ++i) {
    XmpString item;
    if (!xmp_get_array_item(x, ns, name.c_str(), i, item.s, nullptr)) break;
    if (i > 1) value += "; ";
    value += item.c();
  }
  return true;
}

}  // namespace tav::meta
