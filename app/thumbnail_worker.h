// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QObject>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/picture_decode.h"

namespace murivex {

// Makes thumbnails (ThumbnailCache) on a thread of its own, one at a time, so the window
// never waits for a picture to decode. Only the newest request counts: one made while a
// thumbnail is being made replaces any still waiting. Each finished one is reported on
// the thread the worker lives in (the window's).
class ThumbnailWorker : public QObject {
    Q_OBJECT
  public:
    ThumbnailWorker(PictureDecodeFn decode, std::string cacheHome, QObject* parent = nullptr);
    ~ThumbnailWorker() override;
    ThumbnailWorker(const ThumbnailWorker&) = delete;
    ThumbnailWorker& operator=(const ThumbnailWorker&) = delete;

    void request(const std::string& path);

  signals:
    // The thumbnail of `path`, or nothing when it has none (not a picture, not decodable).
    void finished(const std::string& path, const std::optional<QImage>& thumbnail);

  private:
    void run(PictureDecodeFn decode, std::string cacheHome);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::string> pending_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace murivex
