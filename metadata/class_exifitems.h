#pragma once
// The fixed catalogue of image metadata items (query path, display name, group) with which the
// viewer labels its metadata list, the orientation query for JPEG and TIFF images and a reader
// that turns the catalogue into name=value lines for one file.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/tstringlist.h"

struct ExifItem {
  std::string Path;   // metadata query path, e.g. "/{ushort=271}"
  std::string Name;   // display name, e.g. "Make"
  int32_t ValueType;  // 30 in every row; read by nothing
  int16_t Group;      // 1 EXIF/TIFF/DNG tag rows, 13 image-resource rows
};

class ExifItems {
 public:
  // The DNG converter's metadata text for a file: called with the path, it builds the text
  // and returns its list (owned by the converter).
  using DngMetadataText = std::function<const TStringList&(const std::string& path)>;

  ExifItems() = default;
  ExifItems(const ExifItems&) = delete;
  ExifItems& operator=(const ExifItems&) = delete;

  // Replaces every row by the 265 rows of the catalogue.
  void Initialize();
  void AddExifItem(const std::string& path, const std::string& name, int32_t valueType, int16_t group);
  void ClearVec();
  const std::vector<std::unique_ptr<ExifItem>>& Items() const { return fItems; }

  // The rows' names in table order (the same list object on every call).
  TStringList& GetNames();

  // The orientation code (1..8 by the standard) of a JPEG (kind 0) or TIFF (kind 1) file, or
  // 0: other kinds, unreadable files, no orientation. Reads no member: safe from any thread.
  int32_t GetOrientation(int32_t kind, const std::string& path) const;

  // One "name=value" line per row for a JPEG or TIFF file (empty when the file cannot be read),
  // the DNG converter's metadata lines for a DNG (kind 2), nothing for other kinds.
  TStringList& LookAtProperties(int32_t kind, const std::string& path, const DngMetadataText& dngText);

 private:
  std::vector<std::unique_ptr<ExifItem>> fItems;
  TStringList fNames;
};

// The f-number of an APEX aperture value: 2 to the power v/2.
double ApproximateValueToFStop(double v);
