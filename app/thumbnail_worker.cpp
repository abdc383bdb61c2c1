// SPDX-License-Identifier: MIT
#include "app/thumbnail_worker.h"

#include "app/thumbnail_cache.h"

namespace murivex {

ThumbnailWorker::ThumbnailWorker(PictureDecodeFn decode, std::string cacheHome, QObject* parent)
    : QObject(parent) {
    thread_ =
        std::thread([this, decode = std::move(decode), cacheHome = std::move(cacheHome)]() mutable {
            run(std::move(decode), std::move(cacheHome));
        });
}

ThumbnailWorker::~ThumbnailWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.reset();
    }
    wake_.notify_one();
    // A thumbnail being made is finished first: at most one decode of a bounded size.
    thread_.join();
}

void ThumbnailWorker::request(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        pending_ = path;
    }
    wake_.notify_one();
}

void ThumbnailWorker::run(PictureDecodeFn decode, std::string cacheHome) {
    ThumbnailCache cache(std::move(decode), std::move(cacheHome));
    for (;;) {
        std::string path;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || pending_; });
            if (stopping_) return;
            path = std::move(*pending_);
            pending_.reset();
        }
        ThumbnailCache::Result result = cache.thumbnail(path);
        // Delivered on the worker's own thread; dropped when the worker is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, path = std::move(path), image = std::move(result.image)] {
                emit finished(path, image);
            },
            Qt::QueuedConnection);
    }
}

}  // namespace murivex
