#include "tailwindow/fTailAlerts.h"

#include "ui_fTailAlerts.h"

#include <QFont>

namespace wexlo {

TFormAlerts* FormAlerts = nullptr;

TFormAlerts::TFormAlerts() : QWidget(nullptr), ui(std::make_unique<Ui::TFormAlerts>()) {
    ui->setupUi(this);
    QFont formFont(QStringLiteral("MS Sans Serif"), 8);
    formFont.setStyleHint(QFont::SansSerif);
    setFont(formFont);
    QFont viewFont(QStringLiteral("Courier New"), 8);
    viewFont.setStyleHint(QFont::TypeWriter);
    ui->MemoAlert->setFont(viewFont);
    QFont labelFont(QStringLiteral("Tahoma"), 8);
    labelFont.setStyleHint(QFont::SansSerif);
    ui->LabelAlert->setFont(labelFont);
}

TFormAlerts::~TFormAlerts() {
    if (FormAlerts == this)
        FormAlerts = nullptr;
}

} // namespace wexlo
