// The main window's commands on the followed file and on the view's selection, offscreen, on
// real files: the Clear button's clear, truncate and delete, the printout to a PDF file read
// back with pdftotext, browsing and dropping files, the user command, and the view menu's items
// starting stand-in programs that record their arguments.
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"
#include "tailwindow/TailWidgets.h"
#include "tailwindow/fTail.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPrinter>
#include <QProcess>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>

namespace wexlo {
namespace {

using test::appendFile;
using test::TempDir;
using test::waitFor;
using test::writeFile;

// Records every question and message as the shared prompter does, answers Yes (after running
// onQuestion, when set), and prints to the PDF file it is given.
class FilePrompter : public test::RecordingPrompter {
public:
    bool AskYesNo(QWidget*, const QString& text) override {
        questions << text;
        if (onQuestion)
            onQuestion();
        return answer;
    }
    QString ChooseFileToOpen(QWidget*, const QString& filter) override {
        filters << filter;
        return chosenFile;
    }
    bool ChoosePrinter(QWidget*, QPrinter& printer, bool selectionOffered,
                       bool& printSelection) override {
        offered << selectionOffered;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfFile);
        printSelection = selectionOffered && printOnlySelection;
        return !pdfFile.isEmpty();
    }

    QStringList filters;
    QList<bool> offered;
    bool answer = true;
    std::function<void()> onQuestion;
    QString chosenFile;
    QString pdfFile;
    bool printOnlySelection = false;
};

// A stand-in program that writes each of its arguments on a line of a file, then ends.
class RecordingProgram {
public:
    RecordingProgram(const QString& folder, const QString& name)
        : record_(folder + u'/' + name + QStringLiteral(".args")) {
        const QString program = folder + u'/' + name;
        const QByteArray out = QFile::encodeName(record_);
        writeFile(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + out +
                               ".part\"\nmv \"" + out + ".part\" \"" + out + "\"\n");
        ::chmod(QFile::encodeName(program).constData(), 0755);
    }
    // The arguments of its last start, once it has written them.
    QStringList arguments() const {
        if (!waitFor([this] { return QFileInfo::exists(record_); }))
            return {QStringLiteral("<never started>")};
        QString text = QString::fromUtf8(test::readFile(record_));
        text.chop(1);
        QFile::remove(record_);
        return text.split(u'\n');
    }

private:
    QString record_;
};

QString viewText(const TFormTail& w) {
    return test::memo(w)->toPlainText();
}

// Selects the view's lines first to last (0-based, whole lines).
void selectLines(TFormTail& w, int first, int last) {
    TMemo* view = test::memo(w);
    view->setSelection({first, 0}, {last, view->Lines().length(last)});
}

// Selects text inside the view's first line.
void selectText(TFormTail& w, const QString& text) {
    const QString first = test::memo(w)->Lines().at(0);
    const qsizetype at = first.indexOf(text);
    ASSERT_GE(at, 0) << text.toStdString();
    test::memo(w)->setSelection({0, at}, {0, at + text.size()});
}

// A private home, stand-in programs first in PATH, and a shown window whose timer follows the
// file quickly on the UI thread.
class FileCommandsTest : public test::MainWindowTest {
protected:
    void SetUp() override {
        QDir().mkpath(bin());
        const QByteArray path = QFile::encodeName(bin()) + ':' + qgetenv("PATH");
        searchPath.emplace("PATH", path.constData());
        prompter = files;
    }
    void TearDown() override {
        test::MainWindowTest::TearDown();
        searchPath.reset();
    }

    QString file(const QString& name) const { return home.file(name); }
    QString bin() const { return home.path() + QStringLiteral("/bin"); }
    QString iniPath() const { return home.iniPath(); }

    TFormTail& make() {
        TFormTail& w = makeWindow(false);
        test::tickTimer(w)->setInterval(20);
        w.resize(630, 410);
        w.show();
        return w;
    }
    // Starts following name and waits until the view ends with last.
    void follow(TFormTail& w, const QString& name, const QString& last) {
        test::startTailing(w, name);
        ASSERT_TRUE(waitFor([&] { return viewText(w).endsWith(last); }))
            << viewText(w).toStdString();
    }
    QToolButton* clearButton(TFormTail& w) {
        return test::control<QToolButton>(w, "SpeedButtonClear");
    }
    QAction* item(TFormTail& w, const char* name) { return test::control<QAction>(w, name); }

    std::optional<test::ScopedEnv> searchPath;
    std::shared_ptr<FilePrompter> files = std::make_shared<FilePrompter>();
};

// --- Clear, truncate, delete --------------------------------------------------------------------

// Following a pattern that also names a file literally: the destructive commands act on the
// physical file the view shows, and on no other file the pattern matches.
TEST_F(FileCommandsTest, CtrlClickTruncatesExactlyTheFollowedFile) {
    for (const char* name : {"app1.log", "app2.log", "app*.log"})
        writeFile(file(name), QByteArray("line of ") + name + '\n');
    TFormTail& w = make();
    follow(w, file("app*.log"), QStringLiteral(".log"));
    const QString followed = w.findChild<QLabel*>("LabelFn")->text();
    ASSERT_TRUE(QFileInfo(followed).isFile()) << followed.toStdString();

    QTest::mouseClick(clearButton(w), Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(files->questions,
              QStringList{"WARNING ! Do you really want to clear physically the file [" + followed +
                          "] ?"});
    EXPECT_EQ(QFileInfo(followed).size(), 0);
    for (const char* name : {"app1.log", "app2.log", "app*.log"}) {
        if (file(name) != followed) {
            EXPECT_EQ(test::readFile(file(name)), QByteArray("line of ") + name + '\n') << name;
        }
    }
    EXPECT_TRUE(files->errors.isEmpty());
}

TEST_F(FileCommandsTest, ShiftClickDeletesExactlyTheFollowedFileAfterYes) {
    for (const char* name : {"app1.log", "app*.log"})
        writeFile(file(name), QByteArray("line of ") + name + '\n');
    TFormTail& w = make();
    follow(w, file("app*.log"), QStringLiteral(".log"));
    const QString followed = w.findChild<QLabel*>("LabelFn")->text();

    files->answer = false;
    QTest::mouseClick(clearButton(w), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_TRUE(QFileInfo::exists(followed));
    files->answer = true;
    QTest::mouseClick(clearButton(w), Qt::LeftButton, Qt::ShiftModifier);
    const QString question =
        "WARNING ! Do you really want to DELETE physically the file [" + followed + "] ?";
    EXPECT_EQ(files->questions, (QStringList{question, question}));
    EXPECT_FALSE(QFileInfo::exists(followed));
    EXPECT_EQ(QDir(home.path()).entryList({"app*"}, QDir::Files).size(), 1);
}

TEST_F(FileCommandsTest, FailedTruncateAndDeleteAreReported) {
    writeFile(file("gone.log"), "a\n");
    TFormTail& w = make();
    follow(w, file("gone.log"), QStringLiteral("a"));
    const QString name = file("gone.log");
    // The file goes away while the question is asked.
    files->onQuestion = [&] { QFile::remove(name); };
    QTest::mouseClick(clearButton(w), Qt::LeftButton, Qt::ControlModifier);
    writeFile(name, "a\n");
    QTest::mouseClick(clearButton(w), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(files->errors,
              (QStringList{"Unable to clear the file [" + name + "]. Check the rights !",
                           "Unable to delete the file [" + name + "]. Check the rights !"}));
    // Without a file nothing is asked.
    files->questions.clear();
    QTest::mouseClick(clearButton(w), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(files->questions.isEmpty());
}

TEST_F(FileCommandsTest, PlainClickShowsOnlyNewLinesAndRightClickRestoresTheFullView) {
    const QString log = file("c.log");
    writeFile(log, "old 1\nold 2\n");
    TFormTail& w = make();
    follow(w, log, QStringLiteral("old 2"));
    QTest::mouseClick(clearButton(w), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return viewText(w).isEmpty(); })) << viewText(w).toStdString();
    appendFile(log, "new 1\n");
    ASSERT_TRUE(waitFor([&] { return viewText(w) == QStringLiteral("new 1"); }))
        << viewText(w).toStdString();
    EXPECT_TRUE(files->questions.isEmpty());

    QTest::mouseClick(clearButton(w), Qt::RightButton);
    appendFile(log, "new 2\n");
    ASSERT_TRUE(waitFor([&] {
        return viewText(w) == QStringLiteral("old 1\nold 2\nnew 1\nnew 2");
    })) << viewText(w).toStdString();

    // Stopped, a plain click empties the view; the next start reads the window again.
    w.SetTailStatus(tsStop);
    QTest::mouseClick(clearButton(w), Qt::LeftButton);
    EXPECT_TRUE(viewText(w).isEmpty());
    w.SetTailStatus(tsStart);
    ASSERT_TRUE(waitFor([&] { return viewText(w).endsWith(QStringLiteral("new 2")); }));
}

// --- Printing -----------------------------------------------------------------------------------

QString pdfText(const QString& pdf) {
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!tool.waitForFinished(60000))
        return QStringLiteral("<pdftotext did not end>");
    return QString::fromUtf8(tool.readAllStandardOutput());
}

QString pdfTitle(const QString& pdf) {
    QProcess tool;
    tool.start(QStringLiteral("pdfinfo"), {pdf});
    if (!tool.waitForFinished(60000))
        return {};
    for (const QString& line : QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n')) {
        if (line.startsWith(QStringLiteral("Title:")))
            return line.mid(6).trimmed();
    }
    return {};
}

TEST_F(FileCommandsTest, PrintoutHoldsTheHeaderAndTheViewOrItsSelection) {
    const QString log = file("print.log");
    writeFile(log, "first printed line\nsecond printed line\nthird printed line\n");
    TFormTail& w = make();
    follow(w, log, QStringLiteral("third printed line"));
    w.SetTailStatus(tsStop);
    files->pdfFile = file("all.pdf");
    w.findChild<QToolButton*>("SpeedButtonPrint")->click();
    ASSERT_EQ(files->offered, QList<bool>{false});
    const QString all = pdfText(files->pdfFile);
    EXPECT_TRUE(all.contains("WEXLO printout (filename=" + log + ", date=")) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral(", selection=Non)"))) << all.toStdString();
    for (const char* line : {"first printed line", "second printed line", "third printed line"})
        EXPECT_TRUE(all.contains(QString::fromLatin1(line))) << line;
    EXPECT_EQ(pdfTitle(files->pdfFile), "WEXLO " + log);

    // With a selection the dialog offers it, and the option stays offered.
    selectLines(w, 1, 2);
    files->pdfFile = file("selection.pdf");
    files->printOnlySelection = true;
    w.findChild<QToolButton*>("SpeedButtonPrint")->click();
    const QString part = pdfText(files->pdfFile);
    EXPECT_TRUE(part.contains(QStringLiteral(", selection=Oui)"))) << part.toStdString();
    EXPECT_FALSE(part.contains(QStringLiteral("first printed line"))) << part.toStdString();
    EXPECT_TRUE(part.contains(QStringLiteral("second printed line")));
    EXPECT_TRUE(part.contains(QStringLiteral("third printed line")));

    test::memo(w)->moveCaretToEnd();
    files->pdfFile = file("again.pdf");
    files->printOnlySelection = false;
    w.findChild<QToolButton*>("SpeedButtonPrint")->click();
    EXPECT_EQ(files->offered, (QList<bool>{false, true, true}));
    const QString again = pdfText(files->pdfFile);
    EXPECT_TRUE(again.contains(QStringLiteral(", selection=Oui)"))) << again.toStdString();
    EXPECT_TRUE(again.contains(QStringLiteral("first printed line")));
}

// --- Choosing the file --------------------------------------------------------------------------

TEST_F(FileCommandsTest, BrowseAndDropStopTailingAndFillThePathBox) {
    const QString log = file("b.log");
    writeFile(log, "b\n");
    TFormTail& w = make();
    follow(w, log, QStringLiteral("b"));
    files->chosenFile = file("picked.log");
    w.findChild<QToolButton*>("SpeedButtonBrowse")->click();
    EXPECT_EQ(w.TailStatus(), tsStop);
    EXPECT_EQ(w.findChild<QLineEdit*>("EditComboBox")->text(), file("picked.log"));
    EXPECT_EQ(files->filters, QStringList{"Text File (*.txt);;Log file (*.log);;All file (*)"});

    w.SetTailStatus(tsStart);
    ASSERT_EQ(w.TailStatus(), tsStart);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file("one.log")), QUrl::fromLocalFile(file("two.log")),
                  QUrl::fromLocalFile(file("three.log"))});
    // As a drag does: the window takes the drag as it enters, then the drop.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(w.TailStatus(), tsStop);
    EXPECT_EQ(w.findChild<QLineEdit*>("EditComboBox")->text(), file("one.log"));
}

// --- Opening ----------------------------------------------------------------------------------

TEST_F(FileCommandsTest, UserCommandIsOfferedForASavedEntryAndGetsTheFileAsOneArgument) {
    const QString log = file("my \"odd\" log.txt");
    writeFile(log, "u\n");
    RecordingProgram viewer(bin(), QStringLiteral("viewer"));
    writeFile(iniPath(), "[\\Software\\Korvane\\KRVTail\\files]\nPath0=" + log.toUtf8() +
                             "\nUserCmd0=viewer --file=%s -x\n");
    TFormTail& w = make();
    follow(w, log, QStringLiteral("u"));
    QAction* user = item(w, "ActionOpenwithUser");
    emit w.findChild<QMenu*>("PopupMenuOpenAction")->aboutToShow();
    EXPECT_TRUE(user->isEnabled());
    EXPECT_EQ(user->text(), "viewer --file=" + log + " -x");
    user->trigger();
    EXPECT_EQ(viewer.arguments(), (QStringList{"--file=" + log, "-x"}));
    EXPECT_TRUE(files->messages.isEmpty());

    // A file followed through the default definition only is not offered the command.
    w.SetTailStatus(tsStop);
    writeFile(file("plain.log"), "p\n");
    follow(w, file("plain.log"), QStringLiteral("p"));
    emit w.findChild<QMenu*>("PopupMenuOpenAction")->aboutToShow();
    EXPECT_FALSE(user->isEnabled());
    EXPECT_EQ(user->text(), QStringLiteral("User CMD not defined"));
}

TEST_F(FileCommandsTest, ABadUserCommandIsReported) {
    const QString log = file("bad.log");
    writeFile(log, "u\n");
    writeFile(iniPath(), "[\\Software\\Korvane\\KRVTail\\files]\nPath0=" + log.toUtf8() +
                             "\nUserCmd0=no-such-viewer-anywhere %s\n");
    TFormTail& w = make();
    follow(w, log, QStringLiteral("u"));
    emit w.findChild<QMenu*>("PopupMenuOpenAction")->aboutToShow();
    item(w, "ActionOpenwithUser")->trigger();
    EXPECT_EQ(files->messages, QStringList{"Cannot execute user command. Check cmd pathname"});
}

TEST_F(FileCommandsTest, OpenersStartTheEditorAndTheDesktopOpenerWithTheFile) {
    RecordingProgram opener(bin(), QStringLiteral("xdg-open"));
    RecordingProgram editor(bin(), QStringLiteral("my-editor"));
    test::ScopedEnv visual("VISUAL", "my-editor");
    const QString log = file("o.log");
    writeFile(log, "o\n");
    TFormTail& w = make();
    follow(w, log, QStringLiteral("o"));
    item(w, "ActionOpenwithNotePad")->trigger();
    EXPECT_EQ(editor.arguments(), QStringList{log});
    w.findChild<QToolButton*>("SpeedButtonNotePad")->click();
    EXPECT_EQ(opener.arguments(), QStringList{log});
    QTest::mouseDClick(w.findChild<QLabel*>("LabelFn"), Qt::LeftButton);
    EXPECT_EQ(opener.arguments(), QStringList{home.path() + u'/'});
    QTest::mouseDClick(w.findChild<QLabel*>("Label1"), Qt::LeftButton);
    EXPECT_EQ(opener.arguments(), QStringList{home.path()});
}

// --- The view's menu ----------------------------------------------------------------------------

TEST_F(FileCommandsTest, ViewMenuItemsActOnTheSelection) {
    RecordingProgram terminal(bin(), QStringLiteral("x-terminal-emulator"));
    RecordingProgram opener(bin(), QStringLiteral("xdg-open"));
    const QString log = file("v.log");
    writeFile(log, "from 10.1.2.3 see www.example.org/x mail ops@example.org?cc=x; f(42\n");
    TFormTail& w = make();
    follow(w, log, QStringLiteral("f(42"));
    w.SetTailStatus(tsStop);

    QStringList captions;
    for (QAction* a : w.findChild<QMenu*>("PopupMenuTAILMemo")->actions())
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(captions,
              (QStringList{"Kill blank line", "-", "Trace route", "Ping", "Open URL", "Send a mail",
                           "-", "Shellopen filename", "Shellopen file path", "-", "Add to filter",
                           "Add to alert", "-", "Copy text to clipboard"}));

    selectText(w, QStringLiteral(" 10.1.2.3 "));
    item(w, "Ping1")->trigger();
    EXPECT_EQ(terminal.arguments(), (QStringList{"-e", "ping", "10.1.2.3"}));
    item(w, "TraceRT1")->trigger();
    EXPECT_EQ(terminal.arguments(), (QStringList{"-e", "traceroute", "10.1.2.3"}));

    selectText(w, QStringLiteral("www.example.org/x"));
    item(w, "OpenURL1")->trigger();
    EXPECT_EQ(opener.arguments(), QStringList{"http://www.example.org/x"});
    selectText(w, QStringLiteral("ops@example.org?cc=x"));
    item(w, "Sendamail1")->trigger();
    EXPECT_EQ(opener.arguments(), QStringList{"mailto:ops@example.org"});

    // A selection that is not a host starts nothing: the next start is the one recorded.
    selectText(w, QStringLiteral("mail ops"));
    item(w, "Ping1")->trigger();
    selectText(w, QStringLiteral("10.1.2.3"));
    item(w, "Ping1")->trigger();
    EXPECT_EQ(terminal.arguments(), (QStringList{"-e", "ping", "10.1.2.3"}));

    selectText(w, QStringLiteral(" f(42"));
    item(w, "Addtofilter1")->trigger();
    item(w, "Addtoalert1")->trigger();
    EXPECT_EQ(w.findChild<QComboBox*>("RzComboBoxFilter")->currentText(), QStringLiteral(" f(42"));
    EXPECT_EQ(w.findChild<QComboBox*>("RzComboBoxAlarm")->currentText(), QStringLiteral(" f(42"));
    item(w, "Copytext1")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral(" f(42"));
    item(w, "Addtofiltercombo1")->trigger();
    EXPECT_GE(w.findChild<QComboBox*>("RzComboBoxFilter")->findText(QStringLiteral(" f(42")), 0);

    // Without a selection the boxes keep their text.
    test::memo(w)->moveCaretToEnd();
    item(w, "Addtofilter1")->trigger();
    EXPECT_EQ(w.findChild<QComboBox*>("RzComboBoxFilter")->currentText(), QStringLiteral(" f(42"));
}

} // namespace
} // namespace wexlo
