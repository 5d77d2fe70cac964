#include "present/catalogue_fetch.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "catalogue/model_catalogue.h"

namespace vantrel::present {

namespace {

struct PendingFetch {
  std::mutex mutex;
  std::condition_variable done_condition;
  bool done = false;
  std::optional<std::vector<ModelInfo>> result;
};

}  // namespace

std::optional<std::vector<ModelInfo>> FetchCatalogueUnlessStopped(const StopRequested& stop_requested) {
  auto pending = std::make_shared<PendingFetch>();
  // The request has no cancel hook of its own: the thread is left to finish on its own
  // and owns its share of the state, so nothing it touches goes away under it.
  std::thread([pending, provider = CatalogueProviderName()] {
    std::optional<std::vector<ModelInfo>> result;
    try {
      result = FetchModelList(provider);
    } catch (...) {
    }
    std::lock_guard lock(pending->mutex);
    pending->result = std::move(result);
    pending->done = true;
    pending->done_condition.notify_all();
  }).detach();

  std::unique_lock lock(pending->mutex);
  while (!pending->done) {
    if (stop_requested && stop_requested()) return std::nullopt;
    pending->done_condition.wait_for(lock, std::chrono::milliseconds(20));
  }
  return std::move(pending->result);
}

}  // namespace vantrel::present
