/*
 * Runs CheckedFile::replace on a thread the constructor starts; wait() and the destructor join
 * that thread before the result is read.
 */
#include "core/records/FileReplaceJob.h"

#include <utility>

FileReplaceJob::FileReplaceJob(const QString &path, ByteSnapshot bytes,
                               std::function<void()> whenEnded)
    : m_path(path), m_bytes(std::move(bytes)) {
    m_thread = std::thread([this, whenEnded = std::move(whenEnded)] {
        m_result = CheckedFile::replace(m_path, m_bytes.pieces);
        // Set after m_result and with release order, so a caller that sees hasEnded() true also
        // sees the result.
        m_ended.store(true, std::memory_order_release);
        whenEnded();
    });
}

FileReplaceJob::~FileReplaceJob() {
    wait();
}

CheckedFile::Result FileReplaceJob::wait() {
    if (m_thread.joinable())
        m_thread.join();
    return m_result;
}
