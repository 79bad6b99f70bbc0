#pragma once

#include <QComboBox>

// A pop-up menu whose rows keep their whole text (what the window's code
// reads and stores) but show a text too long for the menu with its middle
// left out, as ElidedLabel does; the whole text is each row's tooltip and the
// closed menu's tooltip while it is shortened.
class ElidedPopUpMenu : public QComboBox {
    Q_OBJECT

public:
    explicit ElidedPopUpMenu(QWidget *parent = nullptr);

    // What the closed menu draws for the selected row.
    QString shownText() const;

    // Emits aboutToShowPopup first, so the rows can be brought up to date.
    void showPopup() override;

Q_SIGNALS:
    // The user is opening the menu, by the mouse or the keyboard.
    void aboutToShowPopup();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int textWidth() const;
};
