#pragma once

#include "menus/MenuBarClient.h"
#include "menus/MenuHandlers.h"

#include <QImage>
#include <QString>
#include <QWidget>

class MenuBar;
class QLabel;

// The application's name, version and rights beside the device logo. There is at most one;
// closing it destroys it, so the next request builds a fresh one.
class AboutBox : public QWidget, public MenuBarClient {
    Q_OBJECT

public:
    // The open box, or a new one on menuBar's items, not yet shown, titled applicationName.
    static AboutBox *instance(MenuBar &menuBar, const QString &applicationName);
    // Shows the box, built if need be, in front without making it modal.
    static void showAboutBox(MenuBar &menuBar, const QString &applicationName);
    // Closes the box when one is open.
    static void closeAboutBox();

    // "Version 1.2.0", two CRs, the copyright line with the build's year, a CR and the rights
    // line: the text as the box holds it, CRs and all.
    static QString versionAndRightsText();
    // AboutBoxLogoNV30, read from the resources on first use.
    static const QImage &logoPicture();

    ~AboutBox() override;

    const MenuHandlers &menuHandlers() const override { return m_menuHandlers; }
    void menuBarSelected() override;

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    AboutBox(MenuBar &menuBar, const QString &applicationName);
    // Paper behind the logo and the texts, taken from the application's palette.
    void applyPaper();

    QLabel *StaticText1;
    QLabel *Canvas1;
    QLabel *StaticText2;
    MenuHandlers m_menuHandlers;
    MenuBar &m_menuBar;
};
