// SPDX-License-Identifier: MIT
// Files sent from a printer's page, kept until they are plotted or given up: each has an id the
// page names it by, belongs to one printer, and is a file of its own in the server's private
// folder. A plotted upload's file becomes its job's (PAPPL removes it once printed).
#pragma once
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kora::printer {

struct Upload {
    std::string id;
    int printer_id = 0;
    std::string name;  // the file's name on the sender's side
    std::string path;
    std::chrono::steady_clock::time_point kept{};
};

class UploadStore {
public:
    using Clock = std::chrono::steady_clock;
    // `folder`: the server's own (0700), emptied of what an earlier run left.
    UploadStore(std::string folder, size_t keep_count, Clock::duration keep_for);

    // A path for a new upload's file, not yet kept.
    std::string new_path();
    // Keeps the file at `path` (from new_path); its id. The oldest uploads, and those older
    // than keep_for, are removed.
    std::string keep(int printer_id, std::string name, const std::string& path, Clock::time_point now = Clock::now());
    std::optional<Upload> find(const std::string& id, int printer_id) const;
    // The upload leaves the store; its file is the caller's.
    std::optional<Upload> take(const std::string& id, int printer_id);

private:
    void expire(Clock::time_point now);

    std::string folder_;
    size_t keep_count_;
    Clock::duration keep_for_;
    mutable std::mutex mutex_;
    std::vector<Upload> uploads_;  // oldest first
};

}  // namespace kora::printer
