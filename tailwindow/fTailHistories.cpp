// The general parameters (global parameters and the filter and alert histories) and the
// handlers of the filter and alert controls.
#include "tailwindow/fTail.h"

#include "platform/IniFile.h"
#include "settings/uList.h"
#include "settings/uParam.h"
#include "tailwindow/fTailAlerts.h"
#include "ui_fTail.h"

#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>

namespace wexlo {

namespace {

const QString kFilterSection = QStringLiteral("\\Software\\Korvane\\KRVTail\\filter");
const QString kAlarmSection = QStringLiteral("\\Software\\Korvane\\KRVTail\\alarm");
const QString kFilterKey = QStringLiteral("Filter");
const QString kAlarmKey = QStringLiteral("Alarm");
// Reading stops after this many entries per history.
constexpr int kMaxHistoryRead = 100;

// The order of a history list: letter case ignored, then exact, so equal texts sit together.
int historyOrder(const QString& a, const QString& b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded : QString::compare(a, b, Qt::CaseSensitive);
}

// Puts the box's edit text back after its list changed (Qt makes a first item current).
class EditTextKeeper {
public:
    explicit EditTextKeeper(QComboBox* box) : box_(box), blocker_(box), text_(box->currentText()) {}
    ~EditTextKeeper() {
        box_->setCurrentIndex(-1);
        box_->setEditText(text_);
    }

private:
    QComboBox* box_;
    QSignalBlocker blocker_;
    QString text_;
};

// The history entries as stored: a line break inside an item (a pasted or command-line text)
// becomes a blank, so that it can neither add lines to the file nor make the save fail; an item
// the file still cannot hold is left out.
QList<IniEntry> historyEntries(const QComboBox* box, const QString& keyPrefix) {
    QList<IniEntry> entries;
    for (int i = 0; i < box->count(); ++i) {
        QString value = box->itemText(i);
        value.replace(QLatin1Char('\r'), QLatin1Char(' '))
            .replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (!IniFile::checkValue(value).isEmpty())
            continue;
        entries.append({keyPrefix + QString::number(entries.size()), value});
    }
    return entries;
}

bool writeHistory(IniFile& ini, const QString& section, const QList<IniEntry>& entries,
                  QString* error) {
    if (entries.isEmpty()) {
        ini.eraseSection(section);
        return true;
    }
    return ini.writeSection(section, entries, error);
}

} // namespace

void TFormTail::InsertSorted(QComboBox* box, const QString& text) {
    int at = 0;
    while (at < box->count() && historyOrder(box->itemText(at), text) <= 0)
        ++at;
    box->insertItem(at, text);
}

void TFormTail::SetupHistoryBoxes() {
    // The box's own completer matches letter case loosely and completes inline: leaving the box
    // (Enter, a click elsewhere) would then make a history item of another letter case current
    // in place of what was typed, and the passes would filter on that. Here it matches exactly,
    // as the patterns do, and only lists its suggestions below the box until one is picked.
    for (QComboBox* box : {ui->RzComboBoxFilter, ui->RzComboBoxAlarm}) {
        if (QCompleter* completer = box->completer()) {
            completer->setCaseSensitivity(Qt::CaseSensitive);
            completer->setCompletionMode(QCompleter::PopupCompletion);
        }
    }
}

void TFormTail::LoadHistory(QComboBox* box, const IniFile& ini, const QString& section,
                            const QString& keyPrefix) {
    if (!ini.sectionExists(section))
        return;
    EditTextKeeper keeper(box);
    box->clear();
    for (int i = 0; i < kMaxHistoryRead; ++i) {
        const QString value = ini.value(section, keyPrefix + QString::number(i));
        if (value.isEmpty())
            break;
        InsertSorted(box, value);
    }
}

void TFormTail::LoadGenParam() {
    DebugTrace(QStringLiteral("Entering : TFormTail.LoadGenParam"));
    TailRegParam->LoadFromRegistry();
    const QString fileName = IniFileName();
    if (QFileInfo::exists(fileName)) {
        IniFile ini(IniQuotes::Keep);
        // An unreadable file gives unchanged (empty) histories, as a missing one does.
        if (ini.load(fileName)) {
            LoadHistory(ui->RzComboBoxFilter, ini, kFilterSection, kFilterKey);
            LoadHistory(ui->RzComboBoxAlarm, ini, kAlarmSection, kAlarmKey);
        }
    }
    DebugTrace(QStringLiteral("Exiting : TFormTail.LoadGenParam"));
}

void TFormTail::SaveGenParam() {
    DebugTrace(QStringLiteral("Entering : TFormTail.SaveGenParam"));
    // A failure there is shown by the parameters themselves and does not stop this save.
    TailRegParam->SaveToRegistry();

    const QString userDir = UserDataDir();
    const bool haveUserDir = QDir().mkpath(userDir);
    const QString fileName = IniFileName();
    QString error;
    IniTransaction tx(fileName, haveUserDir ? userDir : QString(), IniQuotes::Keep);
    bool saved = tx.begin(&error);
    saved = saved && writeHistory(tx.ini(), kFilterSection,
                                  historyEntries(ui->RzComboBoxFilter, kFilterKey), &error);
    saved = saved && writeHistory(tx.ini(), kAlarmSection,
                                  historyEntries(ui->RzComboBoxAlarm, kAlarmKey), &error);
    saved = saved && tx.commit(&error);
    if (!saved) {
        if (!haveUserDir && error.isEmpty())
            error = QStringLiteral("Cannot create the folder ") + userDir;
        FPrompter->ShowMessage(this, QStringLiteral("Unable to save Wexlo parameters in ") +
                                         fileName + QStringLiteral(". Err=") + error);
    }
    DebugTrace(QStringLiteral("Exiting: TFormTail.SaveGenParam"));
}

void TFormTail::AddCB(QComboBox* box) {
    const QString text = box->currentText();
    if (text.isEmpty())
        return;
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemText(i) == text)
            return;
    }
    EditTextKeeper keeper(box);
    InsertSorted(box, text);
}

void TFormTail::RemoveCB(QComboBox* box) {
    const QString text = box->currentText();
    if (text.isEmpty())
        return;
    EditTextKeeper keeper(box);
    for (int i = box->count() - 1; i >= 0; --i) {
        if (box->itemText(i) == text)
            box->removeItem(i);
    }
}

void TFormTail::UpdateAlarmIcon() {
    if (!TailFileManager || !TailRegParam)
        return;
    const auto d = TailFileManager->GetCurTailFileOrDEF();
    const QString alert = ui->RzComboBoxAlarm->currentText();
    const auto isFile = [](const QString& name) { return QFileInfo(name).isFile(); };
    const bool canFire =
        (d->GetAlertPlaySound() && isFile(d->GetAlertSoundFile()) && !alert.isEmpty()) ||
        (d->GetAlertSendEMAIL() && !TailRegParam->rec.Smtp.SMTPServer.isEmpty() &&
         !d->GetAlertEMAIL().isEmpty() && !alert.isEmpty()) ||
        (d->GetAlertFileChangePlaySound() && isFile(d->GetAlertFileChangeSoundFile()) &&
         alert.isEmpty());
    ui->ImageAlarm->setVisible(ui->CheckBoxAlert->isChecked() && canFire);
}

void TFormTail::CheckBoxFilterClick() {
    if (Timer1->isActive())
        ApplyColors();
    if (ui->CheckBoxAutoOffset->isChecked())
        ui->RzSpinEditOffset->setValue(0);
    RequestReload();
}

void TFormTail::RzComboBoxFilterChange() {
    if (ui->CheckBoxAutoOffset->isChecked())
        ui->RzSpinEditOffset->setValue(0);
    RequestReload();
}

void TFormTail::CheckBoxAlertClick(bool checked) {
    UpdateAlarmIcon();
    try {
        if (!FormAlerts)
            return;
        if (checked) {
            FormAlerts->move(0, 0);
            FormAlerts->show();
            AddCB(ui->RzComboBoxAlarm);
        } else {
            FormAlerts->hide();
        }
    } catch (...) {
    }
}

void TFormTail::RzComboBoxAlarmChange() {
    UpdateAlarmIcon();
}

} // namespace wexlo
