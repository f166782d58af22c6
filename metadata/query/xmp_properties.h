#pragma once
// Reading properties of an XMP packet by the prefixes the imaging component's query paths
// use ("exif:FNumber"). Each prefix stands for its fixed namespace, whatever prefix the
// packet itself declares. Parsing is exempi's.
#include <cstddef>
#include <memory>
#include <string>

namespace tav::meta {

class XmpProperties {
 public:
  XmpProperties();
  ~XmpProperties();
  XmpProperties(const XmpProperties&) = delete;
  XmpProperties& operator=(const XmpProperties&) = delete;

  // False when the packet does not parse.
  bool Parse(const char* packet, size_t size);
  // "prefix:Name" -> the value (array items joined by "; "); false when absent or when the
  // prefix is not one the query paths know.
  bool Get(const std::string& qualifiedName, std::string& value) const;

  // The namespace of a query prefix, or null.
  static const char* NamespaceOfPrefix(const std::string& prefix);

 private:
  void* fXmp = nullptr;
};

}  // namespace tav::meta
