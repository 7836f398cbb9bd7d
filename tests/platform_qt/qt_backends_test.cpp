/*
 * Exercises the Qt user-interface and sound-player backends under GoogleTest, driving each modal
 * dialog from inside the event loop that the call under test blocks in. A global test environment
 * creates a QApplication before any test runs and destroys it at teardown; tests that need widgets
 * skip when the running application is not a widget application. Before each blocking call,
 * WhenModal arms a polling timer whose callback finds the modal widget, records what it shows,
 * edits its fields by object name and then accepts, rejects or closes it. Once the call returns,
 * its result is checked against what the callback saw. The sound test times calls to Play instead
 * of inspecting dialogs.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "platform/qt/qt_sound_player.h"
#include "platform/qt/qt_user_interface.h"

namespace {

using platform::qt::QtUserInterface;

// Widgets need a QApplication; made before any other test environment can
// make a plainer application object.
class WidgetsEnvironment : public ::testing::Environment {
 public:
  WidgetsEnvironment() {
    // An application made earlier is left alone, so app_ stays null and TearDown's reset does
    // nothing.
    if (!QCoreApplication::instance()) {
      // Offscreen rendering lets dialogs open without a display, but a platform already chosen in
      // the environment is kept.
      if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
      // QApplication keeps referring to argc and argv for its whole life, so they are static
      // rather than locals of the constructor.
      static int argc = 1;
      static char name[] = "qt_backends_test";
      static char* argv[] = {name, nullptr};
      app_ = std::make_unique<QApplication>(argc, argv);
    }
  }
  // When no test runs (listing them), TearDown never comes and the object
  // must not be destroyed after Qt's own statics: it is left to the exit.
  ~WidgetsEnvironment() override { (void)app_.release(); }
  // Destroys the application after the last test, while Qt's own statics still exist.
  void TearDown() override { app_.reset(); }
  std::unique_ptr<QApplication> app_;
};
// Registering at namespace scope builds the environment during static initialisation, before main
// parses flags; GoogleTest owns the object from here.
[[maybe_unused]] auto* const g_widgets = ::testing::AddGlobalTestEnvironment(new WidgetsEnvironment);

// A plain QCoreApplication made by someone else fails the cast, which makes every widget test
// skip.
bool HaveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// Acts on the modal dialog once it is open (polling, since exec() blocks).
void WhenModal(std::function<void(QWidget*)> act) {
  // The timer has no parent and deletes itself once it has acted; its ticks are served by the
  // event loop of the dialog's exec().
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      // Stopped before act runs, so a second tick cannot act on the same dialog again while act is
      // still running.
      timer->stop();
      timer->deleteLater();
      act(w);
    }
  });
  timer->start(10);
}

// The text passed in ends with a bell character, which the box must drop, leaving "save data?" as
// its text.
TEST(QtUserInterface, MessageBoxesReturnTheWindowsAnswerCodes) {
  if (!HaveWidgets()) GTEST_SKIP() << "no widget application";
  QtUserInterface ui;
  struct Case {
    platform::BoxButtons buttons;
    QMessageBox::StandardButton press;
    int expected;
  };
  const Case cases[] = {
      {platform::BoxButtons::Ok, QMessageBox::Ok, platform::IDOK},
      {platform::BoxButtons::YesNo, QMessageBox::No, platform::IDNO},
      {platform::BoxButtons::YesNo, QMessageBox::Yes, platform::IDYES},
      {platform::BoxButtons::OkCancel, QMessageBox::Cancel, platform::IDCANCEL},
  };
  for (const Case& c : cases) {
    QString caption, text;
    // Capturing by reference is sound because MessageBox does not return until the callback has
    // pressed a button.
    WhenModal([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      caption = box->windowTitle();
      text = box->text();
      box->button(c.press)->click();
    });
    // For example, YesNo with No pressed must come back as IDNO.
    EXPECT_EQ(ui.MessageBox("SAVE DATA", "save data?\a", c.buttons, platform::BoxIcon::Question),
              c.expected);
    EXPECT_EQ(caption, "SAVE DATA");
    EXPECT_EQ(text, "save data?") << "the bell is not shown";
  }
}

TEST(QtUserInterface, PromptHonoursTheFieldLengthAndCancel) {
  if (!HaveWidgets()) GTEST_SKIP() << "no widget application";
  QtUserInterface ui;
  int maxLength = 0;
  QString initial;
  WhenModal([&](QWidget* w) {
    auto* edit = w->findChild<QLineEdit*>("promptEdit");
    ASSERT_NE(edit, nullptr);
    maxLength = edit->maxLength();
    initial = edit->text();
    // QLineEdit truncates text to its maximum length, so these 20 digits become "12345678901234"
    // once the limit is 14.
    edit->setText("12345678901234567890");  // longer than the field
    static_cast<QDialog*>(w)->accept();
  });
  auto reply = ui.PromptText("enter float", "radius", "0.500000", 14);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, "12345678901234");
  EXPECT_EQ(maxLength, 14);
  EXPECT_EQ(initial, "0.500000");

  WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  // A rejected prompt yields no value at all, not an empty string.
  EXPECT_FALSE(ui.PromptText("t", "p", "", 14).has_value());

  // A short prompt under a long caption still shows the whole caption
  // beside the title bar's buttons.
  const QString caption = "CALCULATE HYDRODYNAMIC FRICTIONAL FORCE";
  int width = 0, needed = 0;
  WhenModal([&](QWidget* w) {
    width = w->width();
    // Pixel width of the caption in the dialog's own font; the dialog must be at least 100 pixels
    // wider to leave room for the title bar's buttons.
    needed = w->fontMetrics().horizontalAdvance(caption);
    static_cast<QDialog*>(w)->reject();
  });
  // The reply is ignored; only the measured width matters.
  ui.PromptText(caption.toStdString(), "p", "", 14);
  EXPECT_GE(width, needed + 100);
}

TEST(QtUserInterface, EditorReturnsLongTextButNeverItsPlaceholder) {
  if (!HaveWidgets()) GTEST_SKIP() << "no widget application";
  QtUserInterface ui;
  // 100 000 characters must come back whole.
  const std::string sequence(100000, 'W');  // far beyond any fixed buffer
  QString placeholder, title;
  WhenModal([&](QWidget* w) {
    auto* edit = w->findChild<QPlainTextEdit*>("editorText");
    ASSERT_NE(edit, nullptr);
    placeholder = edit->placeholderText();
    title = w->windowTitle();
    edit->setPlainText(QString::fromStdString(sequence));
    static_cast<QDialog*>(w)->accept();
  });
  auto text = ui.EditText("SEQUENCE", "write the sequence here", "");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, sequence);
  EXPECT_EQ(placeholder, "write the sequence here");
  EXPECT_EQ(title, "SEQUENCE");

  // Untouched: the placeholder is not text.
  WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->accept(); });
  // Accepting with an empty field gives an empty string, not the placeholder.
  EXPECT_EQ(ui.EditText("t", "placeholder", ""), std::optional<std::string>(""));
  WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  // Rejecting returns nothing, even though the editor started with "kept".
  EXPECT_FALSE(ui.EditText("t", "placeholder", "kept").has_value());
}

TEST(QtUserInterface, ClosingTheEditorHandsTheTextBackAndEscapeDropsIt) {
  if (!HaveWidgets()) GTEST_SKIP() << "no widget application";
  QtUserInterface ui;
  // The title bar's close button: what the hint "close this window" asks for.
  WhenModal([](QWidget* w) {
    w->findChild<QPlainTextEdit*>("editorText")->setPlainText("MKWVTFISLL");
    // Closing the window counts as accepting, so the typed text is returned.
    w->close();
  });
  EXPECT_EQ(ui.EditText("SEQUENCE", "close this window", ""), std::optional<std::string>("MKWVTFISLL"));
  WhenModal([](QWidget* w) {
    auto* edit = w->findChild<QPlainTextEdit*>("editorText");
    edit->setPlainText("MKWVTFISLL");
    // Posted rather than sent, so the key reaches the editor through the event loop like a real
    // key press and the dialog is dismissed without its text.
    QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  });
  EXPECT_FALSE(ui.EditText("SEQUENCE", "close this window", "").has_value());
}

TEST(QtUserInterface, FileDialogTakesFiltersFolderAndPresetName) {
  if (!HaveWidgets()) GTEST_SKIP() << "no widget application";
  namespace fs = std::filesystem;
  // A fixed folder under the temporary directory; it is removed at the end of the test.
  const fs::path folder = fs::temp_directory_path() / "tarnel_qt_dialog";
  fs::create_directories(folder);
  QtUserInterface ui;
  platform::FileDialogRequest request;
  request.save = true;
  request.title = "save scratch data in file";
  // The semicolon-separated pattern must turn into Qt's space-separated filter form, "scratch
  // files (*.scratch *.scr)".
  request.filters = {{"scratch files", "*.scratch;*.scr"}};
  request.initialFolder = folder.string();
  request.presetName = "scratch";
  // Preset name "scratch" plus this extension must give the accepted path folder/scratch.scratch.
  request.defaultExtension = "*.scratch";
  QStringList filters;
  QString title;
  bool asksBeforeReplacing = false;
  WhenModal([&](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    filters = dialog->nameFilters();
    title = dialog->windowTitle();
    // Qt's option is negative, so its absence means the dialog asks before overwriting.
    asksBeforeReplacing = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
    static_cast<QDialog*>(dialog)->accept();
  });
  platform::FileDialogResult result = ui.FileDialog(request);
  EXPECT_TRUE(asksBeforeReplacing);
  EXPECT_EQ(title, "save scratch data in file");
  EXPECT_EQ(filters, QStringList{"scratch files (*.scratch *.scr)"});
  ASSERT_TRUE(result.accepted);
  ASSERT_EQ(result.paths.size(), 1u);
  EXPECT_EQ(fs::path(result.paths[0]), folder / "scratch.scratch");

  // A save dialog that picks a file to read asks nothing about replacing it.
  request.confirmOverwrite = false;
  WhenModal([&](QWidget* w) {
    asksBeforeReplacing = !qobject_cast<QFileDialog*>(w)->testOption(QFileDialog::DontConfirmOverwrite);
    static_cast<QDialog*>(w)->reject();
  });
  ui.FileDialog(request);
  EXPECT_FALSE(asksBeforeReplacing);
  fs::remove_all(folder);
}

// A synchronous play of a file that cannot sound returns at once, through
// the file's absence or its decoding error, never by the time-out: the
// time-out here is ten minutes, so a wait for it would show as half of that.
TEST(QtSoundPlayer, MissingFilesAndSilentMachinesNeverBlock) {
  // Ten minutes; any play that waited for the time-out would take at least half of it, 300 000 ms.
  const int timeoutMs = 600000;
  platform::qt::QtSoundPlayer player(timeoutMs);
  const std::string bad = (std::filesystem::temp_directory_path() / "tarnel_not_a.wav").string();
  // Text content under a .wav name, so that opening works but decoding fails.
  std::ofstream(bad) << "not a wave file";
  struct Play {
    std::string path;
    bool synchronous;
  };
  // A missing file played synchronously, then the undecodable file played synchronously and
  // asynchronously.
  for (const Play& play : {Play{"/nowhere/sounds/bye.wav", true}, Play{bad, true}, Play{bad, false}}) {
    const auto start = std::chrono::steady_clock::now();
    player.Play(play.path, play.synchronous);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The failure message says whether the machine could produce sound, to tell a silent machine
    // from a blocking play.
    EXPECT_LT(waited.count(), timeoutMs / 2) << play.path << (player.Audible() ? " (audible)" : " (silent)");
  }
  std::filesystem::remove(bad);
}

}  // namespace
