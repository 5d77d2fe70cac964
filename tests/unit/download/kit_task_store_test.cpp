#include "download/kit_task_store.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/folders.h"
#include "support/sandbox.h"

namespace vantrel {
namespace {

using testing::TempDir;

TEST(KitTaskStoreTest, FindsSavesReplacesAndRemoves) {
  TempDir dir;
  std::string path = dir / "dktasks.dat";
  {
    auto store = KitTaskStore::Open(path);
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->Find("a.bin", "/d", "http://h/a.bin"));
    EXPECT_TRUE(store->Save({"a.bin", "/d", "http://h/a.bin", 7}));
    EXPECT_TRUE(store->Save({"a.bin", "/d", "http://h/other", 8}));
    EXPECT_TRUE(store->Save({"a.bin", "/d", "http://h/a.bin", 9}));  // same key: replaced
  }
  auto store = KitTaskStore::Open(path);  // a later connection sees what was stored
  ASSERT_TRUE(store);
  auto found = store->Find("a.bin", "/d", "http://h/a.bin");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->task_id, 9);
  EXPECT_EQ(found->file_url, "http://h/a.bin");
  EXPECT_TRUE(store->Remove(9));
  EXPECT_FALSE(store->Find("a.bin", "/d", "http://h/a.bin"));
  EXPECT_EQ(store->Find("a.bin", "/d", "http://h/other")->task_id, 8);
}

TEST(KitTaskStoreTest, TextIsBoundNotSpliced) {
  TempDir dir;
  auto store = KitTaskStore::Open(dir / "dktasks.dat");
  ASSERT_TRUE(store);
  const std::string name = "x' OR '1'='1";
  ASSERT_TRUE(store->Save({"plain.bin", "/d", "u", 1}));
  EXPECT_FALSE(store->Find(name, "/d", "u"));
  ASSERT_TRUE(store->Save({name, "/d", "u", 2}));
  EXPECT_EQ(store->Find(name, "/d", "u")->task_id, 2);
  EXPECT_EQ(store->Find("plain.bin", "/d", "u")->task_id, 1);
}

TEST(KitTaskStoreTest, UnopenableStoreIsNull) {
  TempDir dir;
  EXPECT_FALSE(KitTaskStore::Open(dir / "missing-folder/dktasks.dat"));
}

TEST(KitTaskStoreTest, PathIsUnderCommonAppData) {
  std::string path = KitTaskStorePath();
  const char separator = platform::NativeSeparator();
  const std::string tail = std::string(1, separator) + "Vantrel" + separator + "dktasks.dat";
  EXPECT_EQ(path, platform::CommonAppDataDir() + tail);
}

}  // namespace
}  // namespace vantrel
