// The main window's commands on the followed file and on the view's selection, offscreen, on
// real files: the Clear button's clear, truncate and delete, the printout to a PDF file read
// back with pdftotext, browsing and dropping files, the user command, and the view menu's items
// starting stand-in programs that record their arguments.
#include "support/MemoTextPos.h"
#include "support/StrongIntChecks.h"
#include "support/TestSupport.h"
#include "support/WindowTestSupport.h"
#include "tailwindow/TailWidgets.h"
#include "tailwindow/fTail.h"
#include "util/VantuProcess.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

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
    bool ChoosePrinter(QWidget* parent, QPrinter& printer, bool selectionOffered,
                       bool& printSelection) override {
        offered << selectionOffered;
        if (realPrintDialog)
            return QtUiPrompter().ChoosePrinter(parent, printer, selectionOffered, printSelection);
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
    // Qt's own print dialog in place of the PDF file above.
    bool realPrintDialog = false;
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
    view->setSelection(TextPos(first, 0),
                       {LineIndex(last), view->Lines().endColumn(LineIndex(last))});
}

// Selects text inside the view's first line.
void selectText(TFormTail& w, const QString& text) {
    const QString first = test::memo(w)->Lines().at(kFirstLine);
    const qsizetype at = first.indexOf(text);
    ASSERT_GE(at, 0) << text.toStdString();
    test::memo(w)->setSelection(TextPos(0, at), TextPos(0, at + text.size()));
}

// A point of the view's row (0-based, from the top of what it shows), x pixels from the left of
// its text area, in the window's coordinates.
QPoint viewPoint(TFormTail& w, int x, int row) {
    const QWidget* rows = test::memo(w)->viewport();
    const int rowHeight = QFontMetrics(test::memo(w)->font()).lineSpacing();
    return rows->mapTo(&w, QPoint(x, row * rowHeight + rowHeight / 2 + 2));
}

// Makes the window active and selects the view's rows first to last as a user does with the
// mouse: from the left of the first row to the right of the last.
void dragSelectRows(TFormTail& w, int first, int last) {
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    const int right = test::memo(w)->viewport()->width() - 2;
    QTest::mousePress(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, viewPoint(w, 1, first));
    QTest::mouseMove(w.windowHandle(), viewPoint(w, right / 2, last));
    QTest::mouseMove(w.windowHandle(), viewPoint(w, right, last));
    QTest::mouseRelease(w.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                        viewPoint(w, right, last));
}

// Makes the window active and clicks into the view's row, which leaves nothing selected.
void clickRow(TFormTail& w, int row) {
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, viewPoint(w, 1, row));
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

// What a user does in Qt's print dialog, and what the dialog offered.
struct PrintDialogVisit {
    // Cancel, or print to this PDF file.
    QString pdf;
    // Print only the selection, else everything.
    bool onlySelection = false;

    QStringList printers;
    bool selectionShown = false;
    bool shown = false;
};

PrintDialogVisit printTo(const QString& pdf, bool onlySelection = false) {
    PrintDialogVisit visit;
    visit.pdf = pdf;
    visit.onlySelection = onlySelection;
    return visit;
}

// Acts in Qt's print dialog as a user does, once it shows from inside its own modal loop: picks
// the PDF printer and the file, opens the options, picks the print range and presses Print; or
// presses Cancel.
class PrintDialogUser : public QObject {
public:
    explicit PrintDialogUser(PrintDialogVisit& visit) : visit_(visit) {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] { actWhenShown(); });
        timer_.start();
    }

private:
    void actWhenShown() {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer_.stop();
        visit_.shown = true;
        auto* printers = test::control<QComboBox>(*dialog, "printers");
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        if (!printers || !buttons)
            return dialog->reject();
        for (int i = 0; i < printers->count(); ++i)
            visit_.printers << printers->itemText(i);
        const int pdf = printers->findText(QStringLiteral("Print to File (PDF)"));
        if (visit_.pdf.isEmpty() || pdf < 0) {
            QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
            return;
        }
        printers->setCurrentIndex(pdf);
        auto* fileName = test::control<QLineEdit>(*dialog, "filename");
        fileName->selectAll();
        QTest::keyClicks(fileName, visit_.pdf);
        for (QAbstractButton* button : buttons->buttons()) {
            if (buttons->buttonRole(button) == QDialogButtonBox::ResetRole)
                QTest::mouseClick(button, Qt::LeftButton);
        }
        auto* selection = test::control<QRadioButton>(*dialog, "printSelection");
        visit_.selectionShown = selection->isVisible();
        // On the round mark: a click far right of a short caption misses the button.
        QRadioButton* range =
            visit_.onlySelection ? selection : test::control<QRadioButton>(*dialog, "printAll");
        QTest::mouseClick(range, Qt::LeftButton, Qt::NoModifier,
                          QPoint(range->height() / 2, range->height() / 2));
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    }

    PrintDialogVisit& visit_;
    QTimer timer_;
};

// Qt's print dialog, driven as a user does, with and without a selection in the view, before
// and after one: the PDF printer stays offered, the selection's printout holds only the
// selected lines, and a printout of everything after a selection was offered still says so.
TEST_F(FileCommandsTest, QtsPrintDialogOffersThePdfPrinterWithAndWithoutASelection) {
    const QString log = file("print.log");
    writeFile(log, "first printed line\nsecond printed line\nthird printed line\n");
    TFormTail& w = make();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    follow(w, log, QStringLiteral("third printed line"));
    w.SetTailStatus(tsStop);
    files->realPrintDialog = true;
    QToolButton* print = w.findChild<QToolButton*>("SpeedButtonPrint");
    TMemo* view = test::memo(w);
    const QString pdfPrinter = QStringLiteral("Print to File (PDF)");
    const auto visitDialog = [&](PrintDialogVisit& visit) {
        PrintDialogUser user(visit);
        print->click();
        ASSERT_TRUE(visit.shown);
    };

    PrintDialogVisit cancelled;
    visitDialog(cancelled);
    EXPECT_TRUE(cancelled.printers.contains(pdfPrinter))
        << cancelled.printers.join(u',').toStdString();

    PrintDialogVisit all = printTo(file("all.pdf"));
    visitDialog(all);
    EXPECT_TRUE(all.printers.contains(pdfPrinter)) << all.printers.join(u',').toStdString();
    EXPECT_FALSE(all.selectionShown);
    const QString allText = pdfText(all.pdf);
    EXPECT_TRUE(allText.contains("WEXLO printout (filename=" + log + ", date="))
        << allText.toStdString();
    EXPECT_TRUE(allText.contains(QStringLiteral(", selection=Non)"))) << allText.toStdString();
    for (const char* line : {"first printed line", "second printed line", "third printed line"})
        EXPECT_TRUE(allText.contains(QString::fromLatin1(line))) << line;

    dragSelectRows(w, 1, 2);
    ASSERT_EQ(view->SelectedLinesText(), QStringLiteral("second printed line\nthird printed line"));

    PrintDialogVisit part = printTo(file("selection.pdf"), true);
    visitDialog(part);
    EXPECT_TRUE(part.printers.contains(pdfPrinter)) << part.printers.join(u',').toStdString();
    EXPECT_TRUE(part.selectionShown);
    const QString partText = pdfText(part.pdf);
    EXPECT_TRUE(partText.contains(QStringLiteral(", selection=Oui)"))) << partText.toStdString();
    EXPECT_FALSE(partText.contains(QStringLiteral("first printed line"))) << partText.toStdString();
    EXPECT_TRUE(partText.contains(QStringLiteral("second printed line")));
    EXPECT_TRUE(partText.contains(QStringLiteral("third printed line")));

    // Without the selection (a click in the view) the option stays offered, and the PDF
    // printer with it.
    clickRow(w, 0);
    ASSERT_TRUE(view->SelectedLinesText().isEmpty());
    PrintDialogVisit again = printTo(file("again.pdf"));
    visitDialog(again);
    EXPECT_TRUE(again.printers.contains(pdfPrinter)) << again.printers.join(u',').toStdString();
    EXPECT_TRUE(again.selectionShown);
    const QString againText = pdfText(again.pdf);
    EXPECT_TRUE(againText.contains(QStringLiteral(", selection=Oui)"))) << againText.toStdString();
    for (const char* line : {"first printed line", "second printed line", "third printed line"})
        EXPECT_TRUE(againText.contains(QString::fromLatin1(line))) << line;

    PrintDialogVisit cancelledAgain;
    visitDialog(cancelledAgain);
    EXPECT_TRUE(cancelledAgain.printers.contains(pdfPrinter));
    EXPECT_EQ(files->offered, (QList<bool>{false, false, true, true, true}));
    EXPECT_EQ(QDir(home.path()).entryList({"*.pdf"}, QDir::Files),
              (QStringList{"again.pdf", "all.pdf", "selection.pdf"}));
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
    // The trimmed host is the last argument, on its own.
    const QStringList traced = terminal.arguments();
    EXPECT_EQ(traced.front(), QStringLiteral("-e"));
    EXPECT_EQ(traced.back(), QStringLiteral("10.1.2.3"));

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

// Texts of the view's lines fail as without memory while it stands.
class TextLimit {
public:
    explicit TextLimit(qsizetype units) { TLineList::SetTextLimitForTesting(units); }
    ~TextLimit() { TLineList::SetTextLimitForTesting(-1); }
    TextLimit(const TextLimit&) = delete;
    TextLimit& operator=(const TextLimit&) = delete;
};

// Out of memory while the window builds a text from the view's lines (the copy, the menu's
// items, the printout): the information pane shows it as a pass's want of memory, nothing is
// copied, started, changed or printed, and the window goes on.
TEST_F(FileCommandsTest, OutOfMemoryForTheViewsTextIsShownAndTheWindowGoesOn) {
    RecordingProgram opener(bin(), QStringLiteral("xdg-open"));
    const QString log = file("m.log");
    writeFile(log, "see www.example.org/x here\nand www.example.org/y there\n");
    TFormTail& w = make();
    follow(w, log, QStringLiteral("there"));
    w.SetTailStatus(tsStop);
    TStatusPane* info = test::pane(w, "RzStatusPaneINFO");
    const QString outOfMemory = QStringLiteral("Exception : Out of memory");
    QComboBox* filter = w.findChild<QComboBox*>("RzComboBoxFilter");
    filter->setEditText(QStringLiteral("kept filter"));
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    selectText(w, QStringLiteral("www.example.org/x"));
    {
        TextLimit limit(4);
        const std::pair<const char*, std::function<void()>> commands[] = {
            {"copy", [&] { item(w, "Copytext1")->trigger(); }},
            {"Ctrl+C", [&] { QTest::keyClick(test::memo(w), Qt::Key_C, Qt::ControlModifier); }},
            {"open URL", [&] { item(w, "OpenURL1")->trigger(); }},
            {"add to filter", [&] { item(w, "Addtofilter1")->trigger(); }},
            {"print",
             [&] {
                 files->pdfFile = file("none.pdf");
                 files->printOnlySelection = true;
                 w.findChild<QToolButton*>("SpeedButtonPrint")->click();
             }},
        };
        for (const auto& [name, run] : commands) {
            SCOPED_TRACE(name);
            info->setText(QString());
            run();
            EXPECT_EQ(info->text(), outOfMemory);
        }
    }
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
    EXPECT_EQ(filter->currentText(), QStringLiteral("kept filter"));
    EXPECT_FALSE(QFileInfo::exists(file("none.pdf")));
    // And it goes on: the next start is the one recorded, the copy copies.
    selectText(w, QStringLiteral("www.example.org/x"));
    item(w, "OpenURL1")->trigger();
    EXPECT_EQ(opener.arguments(), QStringList{"http://www.example.org/x"});
    item(w, "Copytext1")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("www.example.org/x"));
}

// Trace route shows its run in a terminal that stays open on the result: the terminal runs a
// fixed script that gives the host to traceroute as the script's one positional argument, then
// the user's shell. Run as the terminal runs it, with a host full of shell syntax in place of
// the selected one, the script hands that host to traceroute as it is and runs nothing else.
TEST_F(FileCommandsTest, TraceRouteStaysOpenAndNeverReadsTheHostAsScript) {
    RecordingProgram terminal(bin(), QStringLiteral("x-terminal-emulator"));
    const QString log = file("t.log");
    writeFile(log, "route to\n10.1.2.3\n");
    TFormTail& w = make();
    follow(w, log, QStringLiteral("10.1.2.3"));
    w.SetTailStatus(tsStop);
    dragSelectRows(w, 1, 1);
    ASSERT_EQ(test::memo(w)->SelectedLinesText(), QStringLiteral("10.1.2.3"));
    item(w, "TraceRT1")->trigger();
    const QStringList started = terminal.arguments();
    ASSERT_GE(started.size(), 3) << started.join(u' ').toStdString();
    EXPECT_EQ(started.front(), QStringLiteral("-e"));
    EXPECT_EQ(started.back(), QStringLiteral("10.1.2.3"));

    RecordingProgram traceroute(bin(), QStringLiteral("traceroute"));
    RecordingProgram shell(bin(), QStringLiteral("keep-shell"));
    const QString ran = file("ran");
    const QString touch = QStringLiteral("touch '") + ran + u'\'';
    const QString host = "x;" + touch + ";$(" + touch + ")`" + touch + "`|" + touch + "&&" + touch;
    QStringList command = started.mid(1);
    command.back() = host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SHELL"), bin() + QStringLiteral("/keep-shell"));
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProgram(command.front());
    run.setArguments(command.mid(1));
    run.setStandardInputFile(QProcess::nullDevice());
    run.start();
    ASSERT_TRUE(run.waitForFinished(test::kHangGuardMs));
    EXPECT_EQ(traceroute.arguments(), (QStringList{"--", host}));
    // The user's shell came after traceroute, in the terminal's window.
    EXPECT_EQ(shell.arguments(), QStringList{QString()});
    EXPECT_FALSE(QFileInfo::exists(ran));

    item(w, "Ping1")->trigger();
    EXPECT_EQ(terminal.arguments(), (QStringList{"-e", "ping", "10.1.2.3"}));
}

// Records what the window hands to the desktop opener, in place of the desktop's program.
class DesktopOpenerSpy {
public:
    DesktopOpenerSpy() {
        SetDesktopOpener([this](const QString& target) {
            opened << target;
            return true;
        });
    }
    ~DesktopOpenerSpy() { SetDesktopOpener({}); }
    DesktopOpenerSpy(const DesktopOpenerSpy&) = delete;
    DesktopOpenerSpy& operator=(const DesktopOpenerSpy&) = delete;

    // What was opened since the last call.
    QStringList take() { return std::exchange(opened, {}); }

private:
    QStringList opened;
};

// "Shellopen filename" opens an existing file or folder, named absolutely or from the followed
// file's folder, through the desktop opener; a word is never looked up in PATH, so the name of
// a program opens nothing and starts nothing. "Shellopen file path" finds folders the same way,
// and "Open with the Shell" opens the followed file even when it may be run.
TEST_F(FileCommandsTest, ShellopenOpensExistingFilesAndNeverStartsAProgram) {
    const QString started = file("program-started");
    const QString program = bin() + QStringLiteral("/wexlo-log-word");
    writeFile(program, "#!/bin/sh\ntouch '" + QFile::encodeName(started) + "'\n");
    ::chmod(QFile::encodeName(program).constData(), 0755);
    const QString logs = file("logs");
    writeFile(logs + "/notes.txt", "n\n");
    writeFile(logs + "/sub/deep.log", "d\n");
    const QString other = file("other.txt");
    writeFile(other, "o\n");
    const QString log = logs + "/app.log";
    writeFile(log, "wexlo-log-word\nnotes.txt\n" + QFile::encodeName(other) +
                       "\nmissing.txt\nsub/deep.log\n");
    DesktopOpenerSpy opener;
    TFormTail& w = make();
    follow(w, log, QStringLiteral("sub/deep.log"));
    w.SetTailStatus(tsStop);

    const struct {
        int row;
        const char* item;
        QStringList opened;
    } cases[] = {
        {0, "Openfilename1", {}},
        {1, "Openfilename1", {logs + "/notes.txt"}},
        {2, "Openfilename1", {other}},
        {3, "Openfilename1", {}},
        {4, "Openfilename1", {logs + "/sub/deep.log"}},
        {4, "Openfilepath1", {logs + "/sub/"}},
        {0, "Openfilepath1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.item << " on row " << c.row);
        dragSelectRows(w, c.row, c.row);
        ASSERT_FALSE(test::memo(w)->SelectedLinesText().isEmpty());
        item(w, c.item)->trigger();
        EXPECT_EQ(opener.take(), c.opened);
    }
    // A followed file that may be run (as every file of a FAT or NTFS mount may) is still only
    // opened.
    ::chmod(QFile::encodeName(log).constData(), 0755);
    w.findChild<QToolButton*>("SpeedButtonNotePad")->click();
    EXPECT_EQ(opener.take(), QStringList{log});

    // The program was never started: it would have been by now, before all the other cases.
    EXPECT_FALSE(QFileInfo::exists(started));
}

} // namespace
} // namespace wexlo
