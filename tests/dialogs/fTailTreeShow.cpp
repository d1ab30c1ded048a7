// Shows the definitions tree on the display the environment names, to look at it (not a test),
// with made-up entries on three levels in a temporary folder, every node expanded. Usage:
//   dialogs_fTailTreeShow [width]
// Its buttons only close it; nothing of the user's own is read or written, no program starts.
#include "dialogs/fTailTree.h"
#include "settings/uListManager.h"
#include "settings/uParamFiles.h"
#include "settings/uParamGlobal.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

using namespace wexlo;

namespace {

QByteArray definitions() {
    QByteArray ini = "[\\Software\\Korvane\\KRVTail\\files]\nPathdef=/var/log/syslog\n";
    const char* const entries[][3] = {
        {"", "Web servers", "0"},
        {"", "Apache", "1"},
        {"/var/log/apache2/access.log", "", "2"},
        {"/var/log/apache2/error.log", "Apache errors", "2"},
        {"/var/log/nginx/*.log|[0-9]+", "", "1"},
        {"", "System", "0"},
        {"/var/log/syslog", "", "1"},
        {"/var/log/kern.log", "Kernel", "1"},
        {"", "Security", "1"},
        {"/var/log/auth.log", "", "2"},
        {"/var/log/dpkg.log", "Packages", "0"},
        {"/srv/containers/payments-service/production/eu-west/instance-1.log", "", "0"},
    };
    int n = 0;
    for (const auto& e : entries) {
        const QByteArray i = QByteArray::number(n++);
        ini += "Path" + i + "=" + e[0] + "\nAlias" + i + "=" + e[1] + "\nLevel" + i + "=" + e[2] +
               "\n";
    }
    return ini;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QFile ini(dir.filePath(QStringLiteral("wexlo.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write(definitions());
    ini.close();
    IniFileOverride = ini.fileName();
    ColorCodingIniOverride = dir.filePath(QStringLiteral("wexlo_CC.ini"));

    TTailFileManager manager;
    manager.LoadFromINI();
    manager.SetCurLogicFN(
        QStringLiteral("/srv/containers/payments-service/production/eu-west/instance-1.log"));
    TTailRegParam params;
    params.rec.AutoExpandTree = true;
    TFormTailTree::TServices services = TFormTailTree::StandardServices();
    services.start = [](const QString&, const QStringList&) { return false; };
    TFormTailTree tree(manager, params, nullptr, services);
    tree.move(40, 40);
    tree.resize(argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 295, tree.height());
    return tree.exec();
}
