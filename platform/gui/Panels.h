// Widget stand-ins for the panel and label classes that the forms were designed with. Each
// has an int "tag" property that form-wide helpers (SetColorByTag) select widgets by.
#pragma once

#include <QFrame>
#include <QLabel>

namespace wexlo {

// A panel of the control pack.
class TRzPanel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(int tag READ tag WRITE setTag)

public:
    explicit TRzPanel(QWidget* parent = nullptr);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

private:
    int tag_ = 0;
};

// A label of the control pack.
class TRzLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(int tag READ tag WRITE setTag)

public:
    explicit TRzLabel(QWidget* parent = nullptr);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

private:
    int tag_ = 0;
};

// A standard panel.
class TPanel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(int tag READ tag WRITE setTag)

public:
    explicit TPanel(QWidget* parent = nullptr);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

private:
    int tag_ = 0;
};

} // namespace wexlo
