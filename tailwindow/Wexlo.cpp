// Program entry. The main window is not built yet: the entry keeps the arguments, fills the
// program-information record and ends.
#include "platform/CommandLine.h"
#include "util/VantuLog.h"

#include <QString>
#include <QStringList>

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    wexlo::SetProcessArguments(arguments);
    wexlo::InitProgramInfo();
    return 0;
}
