/*
 * Picks the first of two known fixed-pitch families that the font database lists, hinted as
 * typewriter. Failing both, it takes the system's fixed font, always at kPointSize.
 */
#include "ui/SessionFont.h"

#include <QFontDatabase>
#include <QStringList>

namespace SessionFont {

QFont font() {
    const QStringList families = QFontDatabase::families();
    for (const QString &family : {QStringLiteral("Monaco"), QStringLiteral("DejaVu Sans Mono")}) {
        if (families.contains(family)) {
            QFont font(family, kPointSize);
            font.setStyleHint(QFont::TypeWriter);
            return font;
        }
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(kPointSize);
    return font;
}

} // namespace SessionFont
