#include "metadata/class_exifitems.h"

#include <cmath>
#include <cstdlib>

#include "metadata/class_exifitems_table.h"
#include "metadata/query/metadata_query_reader.h"

namespace {

// Prefixes tried, in order, for a tag row (group 1).
const char* const kTagPrefixes[] = {"/app1", "/ifd", "/ifd/exif", "/app1/ifd", "/app1/ifd/exif"};
const char* const kMakerNoteQuery = "/app1/ifd/exif/{uint=37500}";
const char* const kLastTagPrefix = "/app1/exif";

// XMP prefixes tried with the row's name, in order, when the tag queries found nothing.
const char* const kXmpPrefixes[] = {
    "/xmp/xmp:",       "/xmp/exif:",         "/ifd/xmp/exif:",    "/ifd/xmp/xmp:",    "/app1/ifd/xmp/",
    "/ifd/xmp/",       "/xmp/dc:",           "/xmp/xmpidq:",      "/xmp/xmpRights:",  "/xmp/xmpMM:",
    "/xmp/xmpBJ:",     "/xmp/xmpTPg:",       "/xmp/pdf:",         "/xmp/photoshop:",  "/xmp/tiff:",
    "/xmp/exif:",      "/xmp/Iptc4xmpCore:", "/xmp/stDim:",       "/xmp/xapGImg:",    "/xmp/stEvt:",
    "/xmp/stRef:",     "/xmp/MicrosoftPhoto:", "/xmp/stVer:",     "/xmp/aux:",        "/xmp/crs:",
    "/xmp/stJob:",     "/xmp/xmpDM:",        "/xmp/MP:",          "/xmp/MPRI:",       "/xmp/MPReg:"};

bool Query(const tav::meta::MetadataQueryReader& r, const std::string& name, tav::meta::QueryValue& v) {
  return r.GetMetadataByName(name, v) && !v.Empty();
}

// The row's value, searched along its query chain; empty when nothing was found.
tav::meta::QueryValue FindRowValue(const tav::meta::MetadataQueryReader& r, const ExifItem& row) {
  tav::meta::QueryValue v;
  if (row.Group == 1) {
    for (const char* prefix : kTagPrefixes)
      if (Query(r, prefix + row.Path, v)) return v;
    // The maker note's own path has no slash, so only this fixed name reaches it; asked for
    // every row it would hand the maker note to each row that has no value of its own.
    if (row.Path == "{ushort=37500}" && Query(r, kMakerNoteQuery, v)) return v;
    if (Query(r, kLastTagPrefix + row.Path, v)) return v;
  }
  // The XMP chain asks for the row's own name under each prefix (a fixed property name here
  // would give every row without a value of its own the same one).
  for (const char* prefix : kXmpPrefixes)
    if (Query(r, prefix + row.Name, v)) return v;
  return {};
}

uint16_t OrientationOf(const tav::meta::QueryValue& v) {
  if (v.kind == tav::meta::QueryValue::Kind::Text) {
    char* end = nullptr;
    const long n = std::strtol(v.text.c_str(), &end, 10);
    return (end != v.text.c_str() && n >= 0 && n <= 0xFFFF) ? static_cast<uint16_t>(n) : 0;
  }
  const auto n = tav::meta::FirstUnsigned(v);
  return n && *n <= 0xFFFF ? static_cast<uint16_t>(*n) : 0;
}

}  // namespace

void ExifItems::ClearVec() { fItems.clear(); }

void ExifItems::AddExifItem(const std::string& path, const std::string& name, int32_t valueType, int16_t group) {
  fItems.push_back(std::make_unique<ExifItem>(ExifItem{path, name, valueType, group}));
}

void ExifItems::Initialize() {
  ClearVec();
  fItems.reserve(kExifItemRowCount);
  for (const ExifItemRow& row : kExifItemRows) AddExifItem(row.path, row.name, 30, row.group);
}

TStringList& ExifItems::GetNames() {
  fNames.Clear();
  for (const auto& item : fItems) fNames.Add(item->Name);
  return fNames;
}

int32_t ExifItems::GetOrientation(int32_t kind, const std::string& path) const {
  if (static_cast<uint32_t>(kind) > 1 || path.empty()) return 0;
  auto reader = tav::meta::MetadataQueryReader::CreateFromFilename(path);
  if (!reader) return 0;
  // The photo orientation property: the EXIF tag, else the XMP copy of it.
  const bool jpeg = reader->IsJpeg();
  tav::meta::QueryValue v;
  if (Query(*reader, jpeg ? "/app1/ifd/{ushort=274}" : "/ifd/{ushort=274}", v) ||
      Query(*reader, jpeg ? "/xmp/tiff:Orientation" : "/ifd/xmp/tiff:Orientation", v))
    return OrientationOf(v);
  return 0;
}

TStringList& ExifItems::LookAtProperties(int32_t kind, const std::string& path, const DngMetadataText& dngText) {
  fNames.Clear();
  if (static_cast<uint32_t>(kind) >= 3) return fNames;
  if (kind == 2) {
    if (dngText) fNames.AddStrings(dngText(path));
    return fNames;
  }
  auto reader = tav::meta::MetadataQueryReader::CreateFromFilename(path);
  if (!reader) return fNames;
  for (const auto& row : fItems)
    fNames.Add(row->Name + "=" + tav::meta::QueryValueText(FindRowValue(*reader, *row)));
  return fNames;
}

double ApproximateValueToFStop(double v) { return std::pow(10.0, v * 0.3010299956639812 * 0.5); }
