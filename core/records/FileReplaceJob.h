#pragma once

#include "core/records/ByteSnapshot.h"
#include "core/records/CheckedFile.h"

#include <QString>

#include <atomic>
#include <functional>
#include <thread>

// CheckedFile::replace on a thread of its own: writing a long session and flushing it to a slow
// disk takes up to a second, in which the window goes on answering. The file takes its name
// only once it is whole, so a job that has not ended leaves no part of the file where the user
// looks for it.
class FileReplaceJob {
public:
    // Starts writing at once. whenEnded runs on the writing thread once the result is settled,
    // to hand the news to the thread that started the job.
    FileReplaceJob(const QString &path, ByteSnapshot bytes, std::function<void()> whenEnded);
    // Waits for the write to end: leaving never cuts a file short.
    ~FileReplaceJob();

    FileReplaceJob(const FileReplaceJob &) = delete;
    FileReplaceJob &operator=(const FileReplaceJob &) = delete;

    const QString &path() const { return m_path; }
    bool hasEnded() const { return m_ended.load(std::memory_order_acquire); }
    // Waits until the write has ended, and tells how it went.
    CheckedFile::Result wait();

private:
    const QString m_path;
    const ByteSnapshot m_bytes;
    CheckedFile::Result m_result;
    std::atomic<bool> m_ended{false};
    std::thread m_thread;
};
