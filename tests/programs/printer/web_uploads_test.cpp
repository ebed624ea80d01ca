// SPDX-License-Identifier: MIT
// Uploads kept for their preview: each printer's own, a bounded number for a bounded time, and
// no file left behind by what is given up.
#include "web_uploads.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace kora::printer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs an UploadStore on real files in a temporary folder made for each test and removed with its
// contents afterwards. A test asks the store for a path, writes the file itself, then hands it
// over with keep, which returns the id that find and take need together with the printer's number.
// Counting the folder's files shows whether the store deletes what it drops. The times given to
// keep are made up, so ageing is tested without waiting.
class UploadStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kora-uploads-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string made(UploadStore& store) {
        const std::string path = store.new_path();
        EXPECT_FALSE(fs::exists(path));
        std::ofstream(path) << "IN;";
        return path;
    }
    size_t files() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator{})); }
    std::string dir;
};

TEST_F(UploadStoreTest, AnUploadIsFoundByItsPrinterAndTakenOnce) {
    UploadStore store(dir, 4, 1h);
    const std::string path = made(store);
    const std::string id = store.keep(1, "a.hpgl", path);
    // An id is 32 characters long; find and take match it together with the printer, so the right
    // id with the wrong printer finds nothing.
    EXPECT_EQ(id.size(), 32u);
    EXPECT_FALSE(store.find(id, 2)) << "another printer's page cannot reach it";
    EXPECT_FALSE(store.find("", 1));
    ASSERT_TRUE(store.find(id, 1));
    EXPECT_EQ(store.find(id, 1)->name, "a.hpgl");
    const auto taken = store.take(id, 1);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->path, path);
    EXPECT_TRUE(fs::exists(path)) << "the file is the taker's now";
    EXPECT_FALSE(store.take(id, 1));
}

TEST_F(UploadStoreTest, TheOldestAndTheStaleAreRemovedWithTheirFiles) {
    UploadStore store(dir, 2, 10min);
    const auto t0 = UploadStore::Clock::now();
    const std::string a = store.keep(1, "a", made(store), t0);
    const std::string b = store.keep(1, "b", made(store), t0 + 1min);
    // The store holds two, so keeping c pushes out a, and two files remain.
    const std::string c = store.keep(1, "c", made(store), t0 + 2min);
    EXPECT_FALSE(store.find(a, 1)) << "beyond the count, the oldest goes";
    EXPECT_TRUE(store.find(b, 1));
    EXPECT_EQ(files(), 2u);
    // At 12 minutes b is 11 minutes old and c exactly 10, the limit itself, which already counts
    // as stale. Only d and its file are left.
    const std::string d = store.keep(1, "d", made(store), t0 + 12min);
    EXPECT_FALSE(store.find(b, 1)) << "older than the time kept";
    EXPECT_FALSE(store.find(c, 1));
    EXPECT_TRUE(store.find(d, 1));
    EXPECT_EQ(files(), 1u);
}

TEST_F(UploadStoreTest, WhatAnEarlierServerLeftIsRemoved) {
    // The constructor clears the folder by file name: the .upload file goes, the other one stays.
    std::ofstream(dir + "/0123.upload") << "left";
    std::ofstream(dir + "/keep.txt") << "not ours";
    UploadStore store(dir, 2, 1h);
    EXPECT_FALSE(fs::exists(dir + "/0123.upload"));
    EXPECT_TRUE(fs::exists(dir + "/keep.txt"));
}

}  // namespace
}  // namespace kora::printer
