// SPDX-License-Identifier: MIT
#include "web_uploads.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <random>

namespace kora::printer {

namespace {

// Keeps a bounded list of uploaded files, each entry pointing to a file in one folder. A caller
// asks new_path for a place, writes the file there and hands it to keep, which makes room and
// returns the id that find and take look up. The list and its files change together under one
// mutex, except that take drops the entry and leaves the file to the caller. The list lives in
// memory only, so the constructor deletes files with the store's suffix that have no entry.
std::string random_hex(size_t bytes) {
    std::random_device device;  // the kernel's random source: ids that cannot be guessed
    std::string out;
    char two[3];
    for (size_t i = 0; i < bytes; ++i) {
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned>(device() & 0xff));
        out += two;
    }
    return out;
}

constexpr const char* kSuffix = ".upload";

}  // namespace

UploadStore::UploadStore(std::string folder, size_t keep_count, Clock::duration keep_for)
    : folder_(std::move(folder)), keep_count_(keep_count), keep_for_(keep_for) {
    if (DIR* d = ::opendir(folder_.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 7 && name.compare(name.size() - 7, 7, kSuffix) == 0)
                ::unlink((folder_ + "/" + name).c_str());
        }
        ::closedir(d);
    }
}

std::string UploadStore::new_path() { return folder_ + "/" + random_hex(16) + kSuffix; }

std::string UploadStore::keep(int printer_id, std::string name, const std::string& path, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    expire(now);
    // Room is made before the new entry goes in, so the list ends at no more than keep_count_. The
    // check for empty stops the loop when keep_count_ is 0.
    while (uploads_.size() >= keep_count_ && !uploads_.empty()) {
        ::unlink(uploads_.front().path.c_str());
        uploads_.erase(uploads_.begin());
    }
    Upload u;
    // The id is drawn apart from the file's random name, so it does not tell the path.
    u.id = random_hex(16);
    u.printer_id = printer_id;
    u.name = std::move(name);
    u.path = path;
    u.kept = now;
    uploads_.push_back(u);
    return u.id;
}

std::optional<Upload> UploadStore::find(const std::string& id, int printer_id) const {
    std::lock_guard lock(mutex_);
    for (const Upload& u : uploads_) {
        // The printer must match as well: another printer's id is answered like an unknown one.
        if (u.id == id && u.printer_id == printer_id) return u;
    }
    return std::nullopt;
}

std::optional<Upload> UploadStore::take(const std::string& id, int printer_id) {
    std::lock_guard lock(mutex_);
    for (auto it = uploads_.begin(); it != uploads_.end(); ++it) {
        if (it->id == id && it->printer_id == printer_id) {
            Upload u = *it;
            uploads_.erase(it);
            return u;
        }
    }
    return std::nullopt;
}

// Called with mutex_ held; it must not lock again, as std::mutex is not recursive. An upload whose
// age is exactly keep_for_ goes too.
void UploadStore::expire(Clock::time_point now) {
    for (auto it = uploads_.begin(); it != uploads_.end();) {
        if (now - it->kept >= keep_for_) {
            ::unlink(it->path.c_str());
            it = uploads_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace kora::printer
