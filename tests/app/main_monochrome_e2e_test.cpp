// The conversion call with the real conversion library on a copied sample: the counter is
// written at once and the strip selects the new file when the watcher reports it.
#include <gtest/gtest.h>

#include <QFile>
#include <QWidget>
#include <cstdlib>
#include <filesystem>

#include "app/main_commands.h"
#include "app/main_monochrome.h"
#include "app/main_strip.h"
#include "platform/core/message_box.h"
#include "platform/core/tinifile.h"
#include "platform/gui/qt_synchronize.h"
#include "platform/gui/thread_messages.h"
#include "sdk/writer/dng_fixture.h"
#include "tests/app/strip_fake_host.h"

namespace fs = std::filesystem;

namespace {
// The main form's part here: the watcher's reports of new files go to the strip.
class AddingForm : public QObject {
 public:
  // Registering as the main-form target sends thread messages to this object; the destructor
  // clears the registration so no message reaches a destroyed form.
  explicit AddingForm(MainStrip* strip) : fStrip(strip) { tav::SetMainFormTarget(this); }
  ~AddingForm() override { tav::SetMainFormTarget(nullptr); }
  bool event(QEvent* e) override {
    // Every thread message is consumed here, but only a file-added message that carries a record
    // reaches the strip; other events go to QObject.
    if (const auto* m = tav::TThreadMessageEvent::From(e)) {
      const FileAndPath* record = FileReportEvent::ValueOf(*m);
      if (m->Msg() == tav::UM_FILE_ADDED && record) fStrip->FileAdded(*record);
      return true;
    }
    return QObject::event(e);
  }

 private:
  MainStrip* fStrip;
};

// A strip started on one file, as the main form starts it.
struct StartedStrip {
  // Members are built in order: host and parent exist before the strip takes pointers to them, and
  // form comes after the strip. In reverse destruction the form unregisters before the strip goes
  // away.
  striptest::FakeHost host;
  QWidget parent;
  MainStrip strip{&host, &parent};
  AddingForm form{&strip};
  explicit StartedStrip(const std::string& startFile) {
    parent.resize(900, 108);
    parent.show();
    // The start file becomes the selected strip image once the strip is shown.
    strip.SetStartFile(startFile);
    strip.FormShowStrip();
  }
  bool Watching() {
    // Events are served until the strip has created its watcher, and only then does the test wait
    // for watching, with a limit of 5000. Short-circuiting means a watcher that never appears is
    // not dereferenced.
    return striptest::ServeUntil([&] { return strip.Watcher() != nullptr; }) && strip.Watcher()->WaitUntilWatching(5000);
  }
};
}  // namespace

TEST(MonochromeEndToEnd, ConvertsCountsAndSelectsTheNewFile) {
  const char* sample = "dng/canon-eos550d-cfa-ljpeg1-strips-14bit.dng";
  TAV_REQUIRE_SAMPLE(sample);
  SblmLibrary library;
  // The real library is loaded by its full path in the binary folder.
  ASSERT_TRUE(library.Load(tavtest::BinDir() + "/libSBLM.so"));
  ASSERT_NE(library.Entry(), nullptr);

  const std::string dir = tavtest::MakeTempDir("mono-e2e") + "/";
  // The sample is copied so the conversion works on a scratch file, and its size is kept to show
  // afterwards that the source was not written.
  fs::copy_file(tavtest::TestDataPath(sample), dir + "IMG_0001.dng");
  const auto sourceSize = fs::file_size(dir + "IMG_0001.dng");
  TIniFile ini(tavtest::MakeTempDir("mono-e2e-ini") + "/Tavrolin.ini");

  tav::InstallSynchronizeDispatcher();
  StartedStrip started(dir + "IMG_0001.dng");
  MainStrip& strip = started.strip;
  ASSERT_TRUE(started.Watching());
  ASSERT_EQ(strip.Model()->GetSelectedStripImage()->FileName, "IMG_0001.dng");

  // With counter 1 the output is named IMG_0001_M1_VNG.dng beside the source, and the counter
  // becomes 2.
  int counter = 1;
  std::string lastConverted;
  tav::RecordingMessageBoxes boxes;
  MonochromeJob job;
  job.Folder = dir;
  job.FileName = "IMG_0001.dng";
  job.FullPath = dir + job.FileName;
  const MonochromeResult r = RunMonochrome(library.Entry(), job, {counter, lastConverted, &ini});
  ASSERT_EQ(r.Outcome, MonochromeOutcome::Called);
  // If the result is not 1, the first message shown is printed with the failure.
  ASSERT_EQ(r.Result, 1) << (boxes.Entries().empty() ? "" : boxes.Entries()[0].text);
  EXPECT_TRUE(boxes.Entries().empty());
  EXPECT_EQ(counter, 2);
  // A fresh TIniFile rereads the file, so this shows the counter was written at once and not only
  // held in memory.
  EXPECT_EQ(TIniFile(ini.FileName()).ReadInteger("SBLM", "FileCounter", 0), 2);
  EXPECT_EQ(lastConverted, "IMG_0001.dng");
  EXPECT_TRUE(fs::exists(dir + "IMG_0001_M1_VNG.dng"));
  EXPECT_EQ(fs::file_size(dir + "IMG_0001.dng"), sourceSize);  // the source is never written

  // The strip is told the converted name, and events are served until the watcher's report of the
  // new file makes the strip select it.
  strip.LastConverted = lastConverted;
  ASSERT_TRUE(striptest::ServeUntil([&] {
    const StripImage* s = strip.Model()->GetSelectedStripImage();
    return s && s->FileName == "IMG_0001_M1_VNG.dng";
  }));
  // The strip then holds two images, the source and the output.
  EXPECT_EQ(strip.Model()->Items.size(), 2u);
}

// Names are bytes from start to trash: one that is not UTF-8 (a Latin-1 é) and one in UTF-8
// start selected, show as text, convert into a name that keeps the source's bytes, and go to
// the trash.
TEST(MonochromeEndToEnd, NamesKeepTheirBytesFromStartToTrash) {
  SblmLibrary library;
  ASSERT_TRUE(library.Load(tavtest::BinDir() + "/libSBLM.so"));
  const struct {
    std::string source, output;
  } cases[] = {
      {"caf\xE9.dng", "caf\xE9_M1_VNG.dng"},
      {"Café 写真.dng", "Café 写真_M1_VNG.dng"},
  };
  const std::string root = tavtest::MakeTempDir("mono-e2e-names");
  // The trash follows XDG_DATA_HOME, so pointing it under root keeps the trashed files inside the
  // test folder; the old value is put back at the end.
  const std::string oldData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  tav::InstallSynchronizeDispatcher();
  for (const auto& c : cases) {
    // Each case gets its own folder, named by the first four bytes of its source name.
    const std::string dir = root + "/" + c.source.substr(0, 4) + "/";
    fs::create_directories(dir);
    dng_fixture_spec spec;
    spec.fWidth = 96;
    spec.fHeight = 64;
    spec.fBitsPerSample = 12;
    spec.fModel = "Canon EOS 30D";
    // A small fixture DNG is written straight under the byte name.
    WriteFixtureDNG(spec, dir + c.source);

    StartedStrip started(dir + c.source);
    MainStrip& strip = started.strip;
    ASSERT_TRUE(started.Watching()) << c.source;
    const StripImage* start = strip.Model()->GetSelectedStripImage();
    ASSERT_NE(start, nullptr) << c.source;
    EXPECT_EQ(start->FileName, c.source);
    // The panel hint is the name decoded through QFile::decodeName, so bytes that are not UTF-8
    // still show as text.
    EXPECT_EQ(start->Panel.Hint, QFile::decodeName(QByteArray::fromStdString(c.source)));

    int counter = 1;
    std::string lastConverted;
    // Any question asked during the run is answered Yes.
    tav::RecordingMessageBoxes boxes(tav::mrYes);
    MonochromeJob job;
    job.Folder = dir;
    job.FileName = c.source;
    job.FullPath = dir + c.source;
    // With no settings file the counter stays in memory only.
    const MonochromeResult r = RunMonochrome(library.Entry(), job, {counter, lastConverted, nullptr});
    ASSERT_EQ(r.Result, 1) << c.source << (boxes.Entries().empty() ? "" : boxes.Entries()[0].text);
    EXPECT_TRUE(fs::exists(dir + c.output)) << c.source;
    strip.LastConverted = lastConverted;
    ASSERT_TRUE(striptest::ServeUntil([&] {
      const StripImage* s = strip.Model()->GetSelectedStripImage();
      return s && s->FileName == c.output;
    })) << c.source;

    EXPECT_EQ(DeleteToTrash(dir + c.output), DeleteOutcome::Trashed) << c.source;
    EXPECT_FALSE(fs::exists(dir + c.output));
    // The output moves into the Trash/files folder under XDG_DATA_HOME and keeps its exact bytes
    // as its name.
    EXPECT_TRUE(fs::exists(root + "/data/Trash/files/" + c.output)) << c.source;
  }
  if (oldData.empty())
    unsetenv("XDG_DATA_HOME");
  else
    setenv("XDG_DATA_HOME", oldData.c_str(), 1);
}
