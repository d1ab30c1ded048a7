// The main window's commands on the followed file (choose, open, print, clear, truncate, delete)
// and on the text selected in the view (host tools, web and mail addresses, files, the filter and
// alert boxes, the clipboard).
#include "tailwindow/fTail.h"

#include "settings/uListManager.h"
#include "tailwindow/FileCommands.h"
#include "tailwindow/TailWidgets.h"
#include "ui_fTail.h"
#include "util/VantuDates.h"
#include "util/VantuFiles.h"
#include "util/VantuProcess.h"
#include "util/VantuStrings.h"
#include "util/gui/VantuMenus.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QUrl>

#include <functional>
#include <new>

namespace wexlo {

namespace {

// Name shown in the file label while standard input is followed; LabelFile maps it to an empty
// name, so the open, shell, editor, clear and delete commands do nothing for standard input.
const QString kStdinFile = QStringLiteral(":STDIN");

// Hands one kind of mouse event that a control gets to a handler; the control then sees it too.
class MouseEventRelay : public QObject {
public:
    // The relay is parented to the control, so it is destroyed with it; this is why the creators
    // below can drop the pointer that new returns.
    MouseEventRelay(QWidget* control, QEvent::Type type,
                    std::function<void(const QMouseEvent&)> handler)
        : QObject(control), type_(type), handler_(std::move(handler)) {
        control->installEventFilter(this);
    }

protected:
    // An event filter runs before the control's own handling, so the handler sees the event first;
    // for example, the right-button release on the clear button resets NewLineOffset before the
    // button reacts.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == type_)
            handler_(*static_cast<QMouseEvent*>(event));
        // The base filter returns false, so the event is never swallowed here.
        return QObject::eventFilter(watched, event);
    }

private:
    QEvent::Type type_;
    std::function<void(const QMouseEvent&)> handler_;
};

} // namespace

// --- The dialogs ------------------------------------------------------------------------------

QString UiPrompter::ChooseFileToOpen(QWidget*, const QString&) {
    // The plain prompter chooses nothing, so SpeedButtonBrowseClick stops tailing but leaves the
    // path box unchanged.
    return {};
}

bool UiPrompter::ChoosePrinter(QWidget*, QPrinter&, bool, bool& printSelection) {
    // The plain prompter also declines the printer, and SpeedButtonPrintClick returns before any
    // text is built.
    printSelection = false;
    return false;
}

QString QtUiPrompter::ChooseFileToOpen(QWidget* parent, const QString& filter) {
    // A cancelled dialog gives an empty string, which the browse handler treats as no choice.
    return QFileDialog::getOpenFileName(parent, QString(), QString(), filter, nullptr,
                                        QFileDialog::DontUseNativeDialog);
}

bool QtUiPrompter::ChoosePrinter(QWidget* parent, QPrinter& printer, bool selectionOffered,
                                 bool& printSelection) {
    QPrintDialog dialog(&printer, parent);
    // Added to the dialog's own options, which offer the printers, printing to a PDF file (the
    // only printer of a machine without a print queue) and page ranges.
    if (selectionOffered)
        dialog.setOption(QAbstractPrintDialog::PrintSelection, true);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // The selection range counts only when the dialog was accepted, so a cancel never leaves
    // printSelection set.
    printSelection = accepted && dialog.printRange() == QAbstractPrintDialog::Selection;
    return accepted;
}

// --- Wiring -----------------------------------------------------------------------------------

void TFormTail::ConnectFileCommands() {
    // Without this the window would never get dragEnterEvent or dropEvent.
    setAcceptDrops(true);

    // The actions below are appended after the items the view's popup already has, grouped by
    // separators.
    QMenu* menu = PopupMenuTAILMemo;
    menu->addSeparator();
    QAction* traceRoute = AddNamedAction(menu, "TraceRT1", QStringLiteral("Trace route"));
    QAction* ping = AddNamedAction(menu, "Ping1", QStringLiteral("Ping"));
    QAction* openUrl = AddNamedAction(menu, "OpenURL1", QStringLiteral("Open URL"));
    QAction* sendMail = AddNamedAction(menu, "Sendamail1", QStringLiteral("Send a mail"));
    menu->addSeparator();
    QAction* openFile = AddNamedAction(menu, "Openfilename1", QStringLiteral("Shellopen filename"));
    QAction* openPath =
        AddNamedAction(menu, "Openfilepath1", QStringLiteral("Shellopen file path"));
    menu->addSeparator();
    QAction* toFilter = AddNamedAction(menu, "Addtofilter1", QStringLiteral("Add to filter"));
    QAction* toAlert = AddNamedAction(menu, "Addtoalert1", QStringLiteral("Add to alert"));
    menu->addSeparator();
    QAction* copy = AddNamedAction(menu, "Copytext1", QStringLiteral("Copy text to clipboard"));

    connect(traceRoute, &QAction::triggered, this, [this] { StartHostTool(true); });
    connect(ping, &QAction::triggered, this, [this] { StartHostTool(false); });
    connect(openUrl, &QAction::triggered, this,
            [this] { OpenWithDesktop(OpenUrlTarget(SelectedViewText())); });
    connect(sendMail, &QAction::triggered, this,
            [this] { OpenWithDesktop(MailToTarget(SelectedViewText())); });
    connect(openFile, &QAction::triggered, this,
            [this] { OpenWithDesktop(SelectedPathTarget(SelectedViewText(), LabelFile())); });
    connect(openPath, &QAction::triggered, this, [this] {
        OpenWithDesktop(SelectedPathTarget(FolderPartOf(TrimCtl(SelectedViewText())), LabelFile()));
    });
    connect(toFilter, &QAction::triggered, this, [this] {
        const QString text = SelectedViewText();
        if (!IsBlank(text))
            ui->RzComboBoxFilter->setEditText(text);
    });
    connect(toAlert, &QAction::triggered, this, [this] {
        const QString text = SelectedViewText();
        if (!IsBlank(text))
            ui->RzComboBoxAlarm->setEditText(text);
    });
    connect(copy, &QAction::triggered, MemoTail, &TMemo::copy);
    // Memory exhaustion in the view ends up in the status pane, as with the selection and print
    // paths.
    connect(MemoTail, &TMemo::textOutOfMemory, this, [this] { ShowViewOutOfMemory(); });
    connect(Addtofiltercombo1, &QAction::triggered, this, [this] { AddCB(ui->RzComboBoxFilter); });

    connect(ui->SpeedButtonBrowse, &QToolButton::clicked, this,
            [this] { SpeedButtonBrowseClick(); });
    // Both labels open the followed file's folder; LabelFn keeps the folder text as FolderPartOf
    // returns it, while Label1 drops its last character first.
    new MouseEventRelay(ui->Label1, QEvent::MouseButtonDblClick,
                        [this](const QMouseEvent&) { OpenFolderOfLabelFile(false); });
    new MouseEventRelay(ui->LabelFn, QEvent::MouseButtonDblClick,
                        [this](const QMouseEvent&) { OpenFolderOfLabelFile(true); });

    connect(ui->SpeedButtonNotePad, &QToolButton::clicked, this,
            [this] { SpeedButtonShellClick(); });
    // A right-click on the editor button shows the open-with menu at the pointer instead of
    // clicking it.
    ui->SpeedButtonNotePad->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->SpeedButtonNotePad, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) {
                PopupMenuOpenAction->popup(ui->SpeedButtonNotePad->mapToGlobal(at));
            });
    // The user command item is rebuilt each time the menu is about to show, because the current
    // definition may have changed since the last time.
    connect(PopupMenuOpenAction, &QMenu::aboutToShow, this, [this] { PopupMenuOpenActionPopup(); });
    connect(ActionOpenwithShell, &QAction::triggered, this, [this] { SpeedButtonShellClick(); });
    connect(ActionOpenwithNotePad, &QAction::triggered, this,
            [this] { SpeedButtonNotePadClick(); });
    connect(ActionOpenwithUser, &QAction::triggered, this, [this] { ActionOpenwithUserExecute(); });
    // This disabled state holds only until the first popup recomputes it.
    ActionOpenwithUser->setText(QStringLiteral("User CMD not defined"));
    ActionOpenwithUser->setEnabled(false);

    connect(ui->SpeedButtonPrint, &QToolButton::clicked, this, [this] { SpeedButtonPrintClick(); });
    // The modifier keys are read as the click is handled, so that a click from the keyboard
    // (Space on the focused button) acts as well.
    connect(ui->SpeedButtonClear, &QToolButton::clicked, this,
            [this] { SpeedButtonClearClick(QGuiApplication::keyboardModifiers()); });
    new MouseEventRelay(ui->SpeedButtonClear, QEvent::MouseButtonRelease,
                        [this](const QMouseEvent& event) {
                            // "Restore full view": the following passes read the whole window.
                            if (event.button() == Qt::RightButton)
                                NewLineOffset = 0;
                        });
}

// --- The followed file ------------------------------------------------------------------------

QString TFormTail::LabelFile() const {
    const QString name = ui->LabelFn->text();
    // Empty means no real file, and every caller checks for it before touching the disk.
    return name == kStdinFile ? QString() : name;
}

void TFormTail::SpeedButtonBrowseClick() {
    // Tailing stops even when the dialog is then cancelled.
    SetTailStatus(tsStop);
    const QString name = Prompter().ChooseFileToOpen(
        this, QStringLiteral("Text File (*.txt);;Log file (*.log);;All file (*)"));
    if (!name.isEmpty())
        ui->EditComboBox->setText(QFileInfo(name).absoluteFilePath());
}

void TFormTail::dragEnterEvent(QDragEnterEvent* event) {
    // Drags without URLs are refused here, so dropEvent is never called for them.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TFormTail::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // The drop is accepted even when it is then ignored; only the first URL is used, and only a
    // local file replaces the path.
    event->acceptProposedAction();
    if (urls.isEmpty() || !urls.front().isLocalFile())
        return;
    SetTailStatus(tsStop);
    ui->EditComboBox->setText(urls.front().toLocalFile());
}

void TFormTail::OpenFolderOfLabelFile(bool withSeparator) {
    QString folder = FolderPartOf(LabelFile());
    // With a one-character folder, such as "/", nothing is chopped; "/var/log/" would become
    // "/var/log".
    if (!withSeparator && folder.size() > 1)
        folder.chop(1);
    // The desktop is asked to open the folder only when it exists as a directory.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        OpenWithDesktop(folder);
}

void TFormTail::SpeedButtonShellClick() {
    const QString file = LabelFile();
    // Only an existing file is handed to the desktop, as an absolute path.
    if (!file.isEmpty() && QFileInfo::exists(file))
        OpenWithDesktop(QFileInfo(file).absoluteFilePath());
}

void TFormTail::SpeedButtonNotePadClick() {
    const QString file = LabelFile();
    // TextEditorCommand builds the program and arguments, and StartProgram's result is not checked
    // here.
    if (!file.isEmpty() && QFileInfo::exists(file))
        StartProgram(TextEditorCommand(QFileInfo(file).absoluteFilePath()));
}

void TFormTail::PopupMenuOpenActionPopup() {
    const auto entry = TailFileManager->GetCurTailFile();
    const QString command = entry ? entry->GetuserCmd() : QString();
    if (entry && !command.isEmpty()) {
        // If formatting fails, the raw command text is shown and the item still stays enabled;
        // running it then reports the formatting error.
        const auto formatted = FormatUserCommand(command, TailFileManager->GetCurPhysicalFn());
        ActionOpenwithUser->setText(formatted ? formatted->Text : command);
        ActionOpenwithUser->setEnabled(true);
    } else {
        ActionOpenwithUser->setText(QStringLiteral("User CMD not defined"));
        ActionOpenwithUser->setEnabled(false);
    }
}

void TFormTail::ActionOpenwithUserExecute() {
    const auto entry = TailFileManager->GetCurTailFile();
    const QString command = entry ? entry->GetuserCmd() : QString();
    QString error;
    const auto formatted = FormatUserCommand(command, TailFileManager->GetCurPhysicalFn(), &error);
    // A definition without a user command reaches FormatUserCommand with an empty command, and its
    // error text is what gets shown.
    if (!formatted) {
        Prompter().ShowError(this, error);
        return;
    }
    // A formatted command whose program cannot start gets this generic message rather than the
    // formatter's error.
    if (!StartProgram(formatted->Arguments))
        Prompter().ShowMessage(this,
                               QStringLiteral("Cannot execute user command. Check cmd pathname"));
}

void TFormTail::SpeedButtonPrintClick() {
    // The flag is only ever set here, never cleared, and it also goes into the printed header.
    if (MemoTail->hasSelection())
        FPrintSelectionOffered = true;
    QPrinter printer;
    bool printSelection = false;
    // A cancelled print dialog leaves before the text is built.
    if (!Prompter().ChoosePrinter(this, printer, FPrintSelectionOffered, printSelection))
        return;
    const QString fileName = ui->LabelFn->text();
    try {
        QString text =
            PrintHeaderLine(fileName, Now(), FPrintSelectionOffered) + QStringLiteral("\n\n\n");
        // The printed text is built from the view's lines now, once.
        text += printSelection ? MemoTail->SelectedLinesText() : MemoTail->Lines().join(u'\n');
        QTextDocument document;
        document.setDefaultFont(MemoTail->font());
        document.setPlainText(text);
        printer.setDocName(QStringLiteral("WEXLO ") + fileName);
        // The document takes the view's font, so the printout matches what is on screen.
        document.print(&printer);
    } catch (const std::bad_alloc&) {
        // Nothing is printed.
        ShowViewOutOfMemory();
    }
}

void TFormTail::SpeedButtonClearClick(Qt::KeyboardModifiers modifiers) {
    const QString file = LabelFile();
    const bool exists = !file.isEmpty() && QFileInfo::exists(file);
    // Ctrl is tested before Shift, so Ctrl+Shift truncates and never deletes.
    if (modifiers & Qt::ControlModifier) {
        // The && chain means the error shows only when the file exists, the user agreed, and the
        // truncate failed.
        if (exists &&
            Prompter().AskYesNo(this, QStringLiteral("WARNING ! Do you really want to clear "
                                                     "physically the file [") +
                                          file + QStringLiteral("] ?")) &&
            !TruncateFollowedFile(file))
            Prompter().ShowError(this, QStringLiteral("Unable to clear the file [") + file +
                                           QStringLiteral("]. Check the rights !"));
        return;
    }
    if (modifiers & Qt::ShiftModifier) {
        if (exists &&
            Prompter().AskYesNo(this, QStringLiteral("WARNING ! Do you really want to DELETE "
                                                     "physically the file [") +
                                          file + QStringLiteral("] ?")) &&
            !DeleteFollowedFile(file))
            Prompter().ShowError(this, QStringLiteral("Unable to delete the file [") + file +
                                           QStringLiteral("]. Check the rights !"));
        return;
    }
    // When stopped, the view is cleared at once; when tailing, the clear is requested and a reload
    // follows, so that both happen in the tailing pass.
    if (TailStatus() != tsStart) {
        ClearView();
        return;
    }
    RequestClearView();
    RequestReload();
}

// --- The view's selection ---------------------------------------------------------------------

QString TFormTail::SelectedViewText() {
    try {
        // On bad_alloc the error goes to the status pane and an empty text is returned; the filter
        // and alert actions ignore a blank result.
        return MemoTail->SelectedLinesText();
    } catch (const std::bad_alloc&) {
        ShowViewOutOfMemory();
        return {};
    }
}

void TFormTail::ShowViewOutOfMemory() {
    // Shown in the info pane, not in a dialog, so the user's work is not interrupted.
    RzStatusPaneINFO->setText(ExceptionInfoText(QStringLiteral("Out of memory")));
}

void TFormTail::StartHostTool(bool traceRoute) {
    const QStringList command =
        HostToolCommand(traceRoute ? THostTool::TraceRoute : THostTool::Ping, SelectedViewText());
    // An empty command list means the selection gave no usable host, and nothing is started.
    if (!command.isEmpty())
        StartProgram(command);
}

} // namespace wexlo
