/*
 * Offers text/plain only and makes it on request from the held excerpt. A request for QString gets
 * text, any other type gets the excerpt's UTF-8 bytes, and any other format gets an empty variant.
 */
#include "ui/SessionMimeData.h"

#include <utility>

namespace {

const QString &plainText() {
    static const QString name = QStringLiteral("text/plain");
    return name;
}

} // namespace

SessionMimeData::SessionMimeData(SessionBuffer::Excerpt selected)
    : m_selected(std::move(selected)) {}

bool SessionMimeData::hasFormat(const QString &mimeType) const {
    return mimeType == plainText();
}

QStringList SessionMimeData::formats() const {
    return {plainText()};
}

QVariant SessionMimeData::retrieveData(const QString &mimeType, QMetaType type) const {
    if (mimeType != plainText())
        return {};
    if (type.id() == QMetaType::QString)
        return m_selected.text();
    return m_selected.utf8();
}
