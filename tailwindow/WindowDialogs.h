// The modal dialogs that the main window opens, as the window sees them. The dialogs' library
// sits above the window's, so the window reaches them only through this interface: the
// program's entry gives the window the real dialogs (dialogs/StandardWindowDialogs.h).
#pragma once

class QPoint;
class QSize;
class QString;
class QWidget;

namespace wexlo {

class TTailFileList;
class TTailFileManager;
class TTailRegParam;

class TWindowDialogs {
public:
    // The configuration panel's pages the window opens it on.
    enum TConfigPage { ConfigPageGeneral = 0, ConfigPageAbout = 3 };
    // How a dialog was closed: every close other than OK and Yes counts as Cancel.
    enum class EResult { Ok, Yes, Cancel };

    virtual ~TWindowDialogs() = default;

    // Makes the configuration panel on params, owned by owner, opens it on page when page > 0
    // and below its page count (else on its first page) and shows it modally. Returns how it
    // was closed, once it has been freed.
    virtual EResult ExecConfigPanel(QWidget& owner, TTailRegParam& params, int page) = 0;

    // Makes the file manager on list (edited in place) with params for its test mail, owned by
    // owner and sized to size, with currentFn as the logic file name of the window's current
    // definition, and shows it modally. Returns how it was closed, once it has been freed;
    // currentFn then holds the dialog's name (it follows a rename of that definition and is
    // empty when the definition was deleted).
    virtual EResult ExecFileManager(QWidget& owner, TTailFileList& list,
                                    const TTailRegParam& params, const QSize& size,
                                    QString& currentFn) = 0;

    // Makes the definitions tree on manager's list, owned by owner, its top-left corner at
    // topLeft on the screen and width wide, and shows it modally. Returns how it was closed (Yes:
    // "Tail"), once it has been freed; chosen then holds the logic file name chosen in it (empty
    // when none was).
    virtual EResult ExecTree(QWidget& owner, TTailFileManager& manager, const TTailRegParam& params,
                             const QPoint& topLeft, int width, QString& chosen) = 0;
};

} // namespace wexlo
