// dk_bench: drives the download kit through its adapter for bench/download/run.
//   dk_bench files FOLDER URL...   one file task per URL, each run on its own thread
//   dk_bench batch FOLDER URL...   all URLs as one batch task
// The file name is the last part of each URL. Exits 0 when every file is complete.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/paths.h"
#include "download/kit_downloader.h"
#include "net/product_services.h"
#include "platform/files.h"

using namespace vantrel;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: dk_bench files|batch FOLDER URL...\n");
    return 64;
  }
  std::string mode = argv[1], folder = argv[2];
  std::vector<KitBatchItem> items;
  for (int i = 3; i < argc; ++i) {
    std::string url = argv[i];
    items.push_back({url, folder, url.substr(url.rfind('/') + 1)});
  }
  ProductServices services;
  KitDownloaderHelper kit(services);
  if (!kit.Init()) return 1;
  if (mode == "batch") {
    kit.RunKitTask(kit.GetBatchTaskID("bench", items), FileProgress{});
  } else {
    std::vector<std::jthread> workers;
    for (const KitBatchItem& item : items)
      workers.emplace_back([&kit, item] {
        kit.RunKitTask(kit.GetTaskID(item.save_folder, item.file_name, item.url), FileProgress{});
      });
  }
  kit.Uninit();
  for (const KitBatchItem& item : items)
    if (!platform::FileExists(JoinPath(folder, item.file_name))) return 1;
  return 0;
}
