#pragma once

#include <QByteArrayView>

#include <memory>

// A fixed block of a session's bytes, filled from the front and never changed behind its end,
// so that what was read from it stays valid while it fills. Shared: a copy of a selection
// keeps the blocks it covers after the session is cleared.
//
// A flood fills a page of memory in microseconds, and on a virtual machine a fault for each
// new page costs more than storing its bytes. A block is mapped on a boundary of its own size,
// and may ask for one huge page, taken with a single fault.
class SessionChunk {
public:
    static constexpr qsizetype kSize = qsizetype(2) << 20;

    // hugePage: worth it for a session already a block long; a short one would hold a whole
    // huge page for a few bytes. Throws std::bad_alloc when no memory is left.
    static std::shared_ptr<SessionChunk> make(bool hugePage);

    SessionChunk(const SessionChunk &) = delete;
    SessionChunk &operator=(const SessionChunk &) = delete;
    ~SessionChunk();

    qsizetype size() const { return m_size; }
    bool isFull() const { return m_size == kSize; }
    const char *constData() const { return m_data; }
    QByteArrayView view() const { return {m_data, m_size}; }
    // Adds as many of the count bytes as fit and returns how many did.
    qsizetype append(const char *bytes, qsizetype count);

private:
    explicit SessionChunk(char *data) : m_data(data) {}

    char *m_data;
    qsizetype m_size = 0;
};
