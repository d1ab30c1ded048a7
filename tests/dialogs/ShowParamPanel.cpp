// Shows the configuration panel on the display the environment names, to look at it (not a
// test). Usage: dialogs_ShowParamPanel [page number] [focus widget name]
// The panel works on made-up parameters; OK and Cancel only close it.
#include "dialogs/fTailParam.h"
#include "settings/uParamGlobal.h"

#include <QApplication>
#include <QTimer>

using namespace wexlo;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TTailRegParam params;
    TailRegParamRec& r = params.rec;
    r.FUseTHREAD = true;
    r.FTHREADPrio = 4;
    r.FFilterBAMode = 3;
    r.FAlphaBlendValue = 240;
    r.FPathComboFontName = QStringLiteral("Tahoma");
    r.NeverScrollH = true;
    r.AllowAppESCExit = true;
    r.Smtp.SMTPServer = QStringLiteral("smtp.example.org");
    r.Smtp.SMTPServerPort = QStringLiteral("25");
    r.Smtp.SMTPLogin = QStringLiteral("alice");
    r.Smtp.SMTPFrom = QStringLiteral("wexlo@example.org");
    r.Smtp.SMTPpassword = QStringLiteral("secret");
    r.Smtp.SMTPAuth = 1;
    r.DayStartAt = 8;
    r.NightStartAt = 20;
    r.Colors = {0xF0FFF0, 0x404040, 0xFFF0F0, 0x404040, 0xF0F0FF, 0x404040, int32_t(0xFF00000Fu),
                0x404040, 0,        0xFFFFFF};
    r.cmdLine = QStringLiteral("/usr/local/bin/wexlo /var/log/syslog /start");
    r.cmdLineCRC32 = 0x1234ABCDu;

    TFormTailParam panel(params);
    if (argc > 1)
        panel.ShowPage(TFormTailParam::TPage(QString::fromLocal8Bit(argv[1]).toInt()));
    panel.show();
    if (argc > 2) {
        const QString focus = QString::fromLocal8Bit(argv[2]);
        QTimer::singleShot(200, &panel, [&panel, focus] {
            panel.activateWindow();
            if (QWidget* w = panel.findChild<QWidget*>(focus))
                w->setFocus(Qt::TabFocusReason);
            // Styles draw the focus frame only after a focus change made with the keyboard.
            panel.setAttribute(Qt::WA_KeyboardFocusChange);
            panel.update();
        });
    }
    return app.exec();
}
