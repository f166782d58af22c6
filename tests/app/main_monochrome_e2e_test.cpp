// The conversion call with the real conversion library on a copied sample: the counter is
// written at once and the strip selects the new file when the watcher reports it.
#include <gtest/gtest.h>

#include <QWidget>
#include <filesystem>

#include "app/main_monochrome.h"
#include "app/main_strip.h"
#include "platform/core/message_box.h"
#include "platform/core/tinifile.h"
#include "platform/gui/qt_synchronize.h"
#include "platform/gui/thread_messages.h"
#include "tests/app/strip_fake_host.h"

namespace fs = std::filesystem;

namespace {
// The main form's part here: the watcher's reports of new files go to the strip.
class AddingForm : public QObject {
 public:
  explicit AddingForm(MainStrip* strip) : fStrip(strip) { tav::SetMainFormTarget(this); }
  ~AddingForm() override { tav::SetMainFormTarget(nullptr); }
  bool event(QEvent* e) override {
    if (const auto* m = tav::TThreadMessageEvent::From(e)) {
      if (m->Msg() == tav::UM_FILE_ADDED) fStrip->FileAdded(*reinterpret_cast<const FileAndPath*>(m->LParam()));
      return true;
    }
    return QObject::event(e);
  }

 private:
  MainStrip* fStrip;
};
}  // namespace

TEST(MonochromeEndToEnd, ConvertsCountsAndSelectsTheNewFile) {
  const char* sample = "dng/canon-eos550d-cfa-ljpeg1-strips-14bit.dng";
  TAV_REQUIRE_SAMPLE(sample);
  SblmLibrary library;
  ASSERT_TRUE(library.Load(tavtest::BinDir() + "/libSBLM.so"));
  ASSERT_NE(library.Entry(), nullptr);

  const std::string dir = tavtest::MakeTempDir("mono-e2e") + "/";
  fs::copy_file(tavtest::TestDataPath(sample), dir + "IMG_0001.dng");
  const auto sourceSize = fs::file_size(dir + "IMG_0001.dng");
  TIniFile ini(tavtest::MakeTempDir("mono-e2e-ini") + "/Tavrolin.ini");

  tav::InstallSynchronizeDispatcher();
  striptest::FakeHost host;
  QWidget parent;
  parent.resize(900, 108);
  MainStripFileStore files;
  MainStrip strip(&host, &parent, files.Files());
  AddingForm form(&strip);
  parent.show();
  strip.SetStartFile(dir + "IMG_0001.dng");
  strip.FormShowStrip();
  ASSERT_TRUE(striptest::ServeUntil([&] { return strip.Watcher() != nullptr; }));
  ASSERT_TRUE(strip.Watcher()->WaitUntilWatching(5000));
  ASSERT_EQ(strip.Model()->GetSelectedStripImage()->FileName, "IMG_0001.dng");

  int counter = 1;
  std::string lastConverted;
  tav::RecordingMessageBoxes boxes;
  MonochromeJob job;
  job.Folder = dir;
  job.FileName = "IMG_0001.dng";
  job.FullPath = dir + job.FileName;
  const MonochromeResult r = RunMonochrome(library.Entry(), job, {counter, lastConverted, &ini});
  ASSERT_EQ(r.Outcome, MonochromeOutcome::Called);
  ASSERT_EQ(r.Result, 1) << (boxes.Entries().empty() ? "" : boxes.Entries()[0].text);
  EXPECT_TRUE(boxes.Entries().empty());
  EXPECT_EQ(counter, 2);
  EXPECT_EQ(TIniFile(ini.FileName()).ReadInteger("SBLM", "FileCounter", 0), 2);
  EXPECT_EQ(lastConverted, "IMG_0001.dng");
  EXPECT_TRUE(fs::exists(dir + "IMG_0001_M1_VNG.dng"));
  EXPECT_EQ(fs::file_size(dir + "IMG_0001.dng"), sourceSize);  // the source is never written

  strip.LastConverted = lastConverted;
  ASSERT_TRUE(striptest::ServeUntil([&] {
    const StripImage* s = strip.Model()->GetSelectedStripImage();
    return s && s->FileName == "IMG_0001_M1_VNG.dng";
  }));
  EXPECT_EQ(strip.Model()->Items.size(), 2u);
}
