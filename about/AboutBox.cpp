#include "about/AboutBox.h"

#include "core/modules/AppVersion.h"
#include "menus/MenuBar.h"
#include "ui/PaperColours.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

// The resource lives in a static library; without this nothing would pull it into the program.
static void initAboutResources() {
    Q_INIT_RESOURCE(about);
}

namespace {

AboutBox *openBox = nullptr;

constexpr int kContentWidth = 420;
constexpr int kContentHeight = 168;
constexpr int kVersionFontPointSize = 11;

QLabel *createLabel(QWidget *parent, const QString &name, const QRect &geometry) {
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setWordWrap(true);
    // The name takes one line and the version text is meant to start just below it, so the
    // overlapping labels only work with the text at their top.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setAutoFillBackground(true);
    return label;
}

} // namespace

AboutBox *AboutBox::instance(MenuBar &menuBar, const QString &applicationName) {
    if (!openBox)
        openBox = new AboutBox(menuBar, applicationName);
    return openBox;
}

void AboutBox::showAboutBox(MenuBar &menuBar, const QString &applicationName) {
    AboutBox *box = instance(menuBar, applicationName);
    box->show();
    box->raise();
    box->activateWindow();
}

void AboutBox::closeAboutBox() {
    if (openBox)
        openBox->close();
}

QString AboutBox::versionAndRightsText() {
    const QChar cr(QLatin1Char('\r'));
    return QStringLiteral("Version ") + AppVersion::Version() + cr + cr +
           QStringLiteral("Copyright © ") +
           QString::number(AppVersion::BuildDateTime().date().year()) +
           QStringLiteral(" TALMOREN") + cr + QStringLiteral("All rights reserved.");
}

const QImage &AboutBox::logoPicture() {
    static const QImage logo = [] {
        initAboutResources();
        return QImage(QStringLiteral(":/about/AboutBoxLogoNV30.png"));
    }();
    return logo;
}

AboutBox::AboutBox(MenuBar &menuBar, const QString &applicationName)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      m_menuBar(menuBar) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(applicationName);
    setFixedSize(kContentWidth, kContentHeight);

    applyPaper();
    setAutoFillBackground(true);

    StaticText1 = createLabel(this, QStringLiteral("StaticText1"), QRect(168, 20, 232, 41));
    StaticText1->setText(applicationName);

    Canvas1 = new QLabel(this);
    Canvas1->setObjectName(QStringLiteral("Canvas1"));
    Canvas1->setGeometry(20, 20, 128, 128);
    Canvas1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Canvas1->setFocusPolicy(Qt::NoFocus);
    Canvas1->setPixmap(QPixmap::fromImage(logoPicture()));

    StaticText2 = createLabel(this, QStringLiteral("StaticText2"), QRect(168, 38, 239, 83));
    QFont versionFont = StaticText2->font();
    versionFont.setPointSize(kVersionFontPointSize);
    StaticText2->setFont(versionFont);
    // QLabel draws a lone CR as nothing at all.
    StaticText2->setText(versionAndRightsText().replace(QLatin1Char('\r'), QLatin1Char('\n')));

    m_menuHandlers.registerHandler(QStringLiteral("FileClose"), [this] {
        close();
        return true;
    });
    // The box has no menu bar of its own on Linux, so the shared items' shortcuts reach it only
    // as its own actions.
    addActions(m_menuBar.allItems());

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect placed(QPoint(), size());
        placed.moveCenter(screen->availableGeometry().center());
        move(placed.topLeft());
    }
}

AboutBox::~AboutBox() {
    if (openBox == this)
        openBox = nullptr;
}

void AboutBox::menuBarSelected() {
    if (QAction *close = m_menuBar.item(QStringLiteral("FileClose")))
        close->setEnabled(true);
}

void AboutBox::applyPaper() {
    // The box's own palette holds the paper, so the application's tells light from dark.
    const QPalette natural = QApplication::palette(this);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, PaperColours::paper(natural));
    colours.setColor(QPalette::WindowText, PaperColours::ink(natural));
    // Setting the palette raises another change, which then finds nothing to set.
    if (colours != palette())
        setPalette(colours);
}

void AboutBox::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyPaper();
}

void AboutBox::closeEvent(QCloseEvent *event) {
    QWidget::closeEvent(event);
    if (event->isAccepted() && openBox == this)
        openBox = nullptr;
}

void AboutBox::keyPressEvent(QKeyEvent *event) {
    // A box with nothing to answer: Escape dismisses it, as it does a dialog.
    if (event->matches(QKeySequence::Cancel)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
