// The panels and labels of the forms: frames and labels with an int "tag" property, by which
// form-wide helpers (SetColorByTag) select widgets.
#pragma once

#include <QFrame>
#include <QLabel>

namespace wexlo {

// A frame with a tag.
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

// A label with a tag.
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
