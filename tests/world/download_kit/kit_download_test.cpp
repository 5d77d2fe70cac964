// The kit against real servers: whole files, TLS, server faults, changed files,
// stalls, batches and damaged resume records.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_services.h"

#include "dk/resume_record.h"
#include "download/kit_downloader.h"
#include "platform/files.h"
#include "world/download_kit/kit_test_support.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
constexpr uint64_t kMiB = 1 << 20;

// One progress report as the adapter's callback passed it: the percent, bytes done and the total
// the kit knew at that moment; the tests check totals and the final percent from these.
struct Call {
  double percent;
  uint64_t done;
  uint64_t total;
};

// What one Download run left behind: a zero handle means the task could not be created and nothing
// else was filled in; state is read after the run returns, so it is the task's final state.
struct Outcome {
  uint64_t handle = 0;
  bool started = false;
  std::vector<Call> calls;
  uint8_t state = 0;
};

// Runs one file task through the adapter; `on_call` may cancel by answering false.
Outcome Download(const std::string& folder, const std::string& name, const std::string& url,
                 std::function<bool(const Call&)> on_call = {}) {
  Outcome outcome;
  auto& kit = testing::TestKit();
  outcome.handle = kit.GetTaskID(folder, name, url);
  // Creation failed: started stays false and calls stays empty, so a caller's
  // ASSERT_TRUE(outcome.started) stops the test here.
  if (outcome.handle == 0) return outcome;
  outcome.started =
      kit.RunKitTask(outcome.handle, [&](double percent, uint64_t done, uint64_t total, uint64_t) {
        outcome.calls.push_back({percent, done, total});
        // Each report is recorded before on_call sees it, so the report that cancels the task is
        // still in calls.
        return on_call ? on_call(outcome.calls.back()) : true;
      });
  // Read after RunKitTask has returned, so a cancelled task shows its stopped state and a
  // completed one DK_STATE_FINISHED.
  outcome.state = KitState(outcome.handle).state;
  return outcome;
}

class KitDownloadTest : public KitTest {
 protected:
  // Uninit then Init makes the kit take up settings changed since, such as the CA file or the
  // stall limit; a failed ASSERT here ends only this helper, so the caller goes on.
  void Reinit() {
    testing::TestKit().Uninit();
    ASSERT_TRUE(testing::TestKit().Init());
  }
};

TEST_F(KitDownloadTest, WholeFileArrivesByteExactOverHttpAndVerifiedTls) {
  // Where the test server's CA is made known: nowhere beyond the system store, through
  // VANTREL_DK_CA_FILE, or as ca_bundle in the services config.
  enum class Trust { kSystemOnly, kKitVariable, kServicesCaBundle };
  struct Case {
    bool tls;
    Trust trust;
    bool succeeds;
  };
  // Plain HTTP needs no trust; TLS with only the system store is the one case expected to fail.
  for (const Case& test :
       {Case{false, Trust::kSystemOnly, true}, Case{true, Trust::kKitVariable, true},
        Case{true, Trust::kServicesCaBundle, true}, Case{true, Trust::kSystemOnly, false}}) {
    SCOPED_TRACE(::testing::Message() << "tls " << test.tls << " trust " << static_cast<int>(test.trust));
    TempDir www;
    WriteRandomFile(www / "model.bin", 24 * kMiB + 123, 1);
    NginxServer nginx(Served(www.path(), "20m", test.tls));
    // Cleared on every round so a variable set by an earlier case does not carry into the next.
    env_.Unset("VANTREL_DK_CA_FILE");
    if (test.trust == Trust::kKitVariable) env_.Set("VANTREL_DK_CA_FILE", nginx.ca_file());
    UseServicesConfig(test.trust == Trust::kServicesCaBundle
                          ? "[services]\nca_bundle=" + nginx.ca_file() + "\n"
                          : "[services]\n");
    Reinit();
    // One folder per case, e.g. "whole-12" for TLS with the services bundle, so no case finds
    // another's part file.
    std::string folder = Folder(std::string("whole-") + std::to_string(test.tls) +
                                std::to_string(static_cast<int>(test.trust)));
    Outcome outcome = Download(folder, "model.bin", nginx.url("/model.bin"));
    ASSERT_TRUE(outcome.started);
    // The failing case still starts, ends DK_STATE_FAILED and leaves no final file.
    if (!test.succeeds) {
      EXPECT_EQ(outcome.state, DK_STATE_FAILED);
      EXPECT_FALSE(fs::exists(folder + "/model.bin"));
      continue;
    }
    EXPECT_EQ(outcome.state, DK_STATE_FINISHED);
    EXPECT_TRUE(SameContent(www / "model.bin", folder + "/model.bin"));
    // After success neither the part file nor its resume record remains.
    EXPECT_FALSE(fs::exists(folder + "/model.bin.dkpart"));
    EXPECT_FALSE(fs::exists(folder + "/model.bin.dkpart.cfg"));
    ASSERT_FALSE(outcome.calls.empty());
    // Every report carries the real total, 24 MiB + 123 bytes; none was made while the size was
    // unknown.
    for (const Call& call : outcome.calls) EXPECT_EQ(call.total, 24 * kMiB + 123);
    EXPECT_DOUBLE_EQ(outcome.calls.back().percent, 100.0);
    int ranged = 0;
    // Counts 206 Partial Content answers in the access log; two or more show the file was split
    // into ranged requests.
    for (const std::string& line : nginx.AccessLog()) ranged += line.find(" 206 ") != std::string::npos;
    EXPECT_GE(ranged, 2) << "a large file is fetched over several connections";
  }
}

TEST_F(KitDownloadTest, ServerFaultsStillGiveTheExactFile) {
  TempDir www;
  WriteRandomFile(www / "f.bin", 6 * kMiB + 7, 2);
  FaultServer server(www.path());
  struct Case {
    const char* path;
  };
  // Each path asks the fault server for a different misbehaviour around f.bin; every one must
  // still end with the exact file.
  for (const char* path :
       {"/flaky/2/f.bin", "/reset/f.bin", "/retry-after/1/f.bin", "/nolength/f.bin", "/short/f.bin"}) {
    SCOPED_TRACE(path);
    // Folder from the parent folder's name plus the code of the path's second character:
    // "/flaky/2/f.bin" gives "2" + "102", i.e. "2102"; "/reset/f.bin" gives "reset114".
    std::string folder = Folder(fs::path(path).parent_path().filename().string() + std::to_string(path[1]));
    Outcome outcome = Download(folder, "f.bin", server.url(path));
    EXPECT_EQ(outcome.state, DK_STATE_FINISHED);
    EXPECT_TRUE(SameContent(www / "f.bin", folder + "/f.bin"));
    // No progress is reported while the kit does not know the total.
    for (const Call& call : outcome.calls) EXPECT_NE(call.total, 0u);
  }
  std::vector<double> retry_after_times;
  // The line's leading number is read as a time in seconds; the first two retry-after requests
  // must be at least 0.95 s apart.
  for (const std::string& line : server.Log())
    if (line.find("/retry-after/") != std::string::npos) retry_after_times.push_back(std::stod(line));
  ASSERT_GE(retry_after_times.size(), 2u);
  EXPECT_GE(retry_after_times[1] - retry_after_times[0], 0.95) << "Retry-After: 1 is honoured";
}

TEST_F(KitDownloadTest, NginxAnswersEndAsExpected) {
  TempDir www;
  WriteRandomFile(www / "f.bin", 5 * kMiB, 3);
  WriteRandomFile(www / "empty.bin", 0, 3);
  NginxServer nginx(
      Served(www.path(), "", false, "location /norange/ { alias " + www.path() + "/; max_ranges 0; }"));
  struct Case {
    const char* path;
    const char* source;  // nullptr: the download must fail
  };
  for (const Case& test : {Case{"/norange/f.bin", "f.bin"},  // 200 to a range request: one stream
                           Case{"/empty.bin", "empty.bin"},  // 416 for byte 0 of an empty file
                           Case{"/missing.bin", nullptr}}) {
    SCOPED_TRACE(test.path);
    // Folder from a hash of the path, one per case.
    std::string folder = Folder(std::string("n") + std::to_string(std::hash<std::string>()(test.path)));
    Outcome outcome = Download(folder, "out.bin", nginx.url(test.path));
    if (test.source) {
      EXPECT_EQ(outcome.state, DK_STATE_FINISHED);
      EXPECT_TRUE(SameContent(www / test.source, folder + "/out.bin"));
    } else {
      EXPECT_EQ(outcome.state, DK_STATE_FAILED);
      EXPECT_FALSE(fs::exists(folder + "/out.bin"));
    }
  }
  int missing_requests = 0;
  for (const std::string& line : nginx.AccessLog())
    missing_requests += line.find("/missing.bin") != std::string::npos;
  // The access log must show exactly one request for missing.bin.
  EXPECT_EQ(missing_requests, 1) << "404 is final: no retries";
}

// A server that answers every Range request with the whole file (200) and unchanged
// validators does not serve ranges: the interrupted download goes on over one stream
// from byte 0 instead of restarting each time a part is asked for.
TEST_F(KitDownloadTest, ServerIgnoringRangeResumesOnOneStream) {
  TempDir www;
  WriteRandomFile(www / "f.bin", 12 * kMiB, 14);
  NginxServer nginx(Served(www.path(), "", false,
                           "location /norange/ { alias " + www.path() + "/; max_ranges 0; limit_rate 4m; }"));
  FaultServer fault(www.path());
  struct Case {
    const char* validator;
    std::string url;
    std::function<int()> requests;
  };
  // Counts log lines naming /norange/; taken before and after the resume to get the requests the
  // resume made.
  auto count = [](const std::vector<std::string>& lines) {
    int found = 0;
    for (const std::string& line : lines) found += line.find("/norange/") != std::string::npos;
    return found;
  };
  for (const Case& test :
       {Case{"ETag", nginx.url("/norange/f.bin"), [&] { return count(nginx.AccessLog()); }},
        Case{"Last-Modified", fault.url("/norange/f.bin"), [&] { return count(fault.Log()); }}}) {
    SCOPED_TRACE(test.validator);
    std::string folder = Folder(std::string("norange-") + test.validator);
    // Cancels at the first report with 3 MiB or more done, leaving the part file and its record
    // behind.
    Download(folder, "f.bin", test.url, [](const Call& call) { return call.done < 3 * kMiB; });
    ASSERT_TRUE(fs::exists(folder + "/f.bin.dkpart.cfg"));
    auto record = dk::ResumeRecord::Parse(*platform::ReadWholeFile(folder + "/f.bin.dkpart.cfg"));
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->ranges_supported) << "the answer is remembered for the task";
    const int before = test.requests();

    // After 30 s the callback answers false, so a stuck resume ends cancelled instead of hanging
    // the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    Outcome resumed = Download(folder, "f.bin", test.url,
                               [&](const Call&) { return std::chrono::steady_clock::now() < deadline; });
    EXPECT_EQ(resumed.state, DK_STATE_FINISHED);
    EXPECT_TRUE(SameContent(www / "f.bin", folder + "/f.bin"));
    // Two new requests at most: the resume keeps one stream and does not split the file again.
    EXPECT_LE(test.requests() - before, 2) << "one stream, never split again";
  }
}

// The same record written by an older kit (no Range line, ranges assumed) against a
// server that ignores Range: the first full answer with unchanged validators settles it.
TEST_F(KitDownloadTest, OldRecordAgainstServerIgnoringRangeFinishes) {
  TempDir www;
  WriteRandomFile(www / "f.bin", 12 * kMiB, 15);
  FaultServer fault(www.path());
  std::string folder = Folder("norange-old");
  fs::create_directories(folder);
  {
    std::ofstream part(folder + "/f.bin.dkpart", std::ios::binary);
    // 3 MiB of 'x', not the file's real head; the record below still claims it as done, so an
    // exact result shows the full answer from byte 0 was written over it.
    part << std::string(3 * kMiB, 'x');
  }
  dk::ResumeRecord record;
  record.url = fault.url("/norange/f.bin");
  record.size = 12 * kMiB;
  record.size_known = true;
  record.last_modified = "Sun, 13 Dec 2026 10:00:00 GMT";
  record.piece_size = 1 << 20;
  record.completed = {dk::ByteRange{0, 3 * kMiB}};
  std::string text = record.Serialize();
  // Turns the text into a version 1 record: the header becomes "DKPART 1", the 19-character
  // range_requests line goes, and the checksum line is dropped and rebuilt as 16 hex digits of
  // Fnv1a64 over the rest, so Parse still accepts it.
  text.replace(text.find("DKPART 2\n"), 9, "DKPART 1\n");
  text.erase(text.find("range_requests yes\n"), 19);
  text.erase(text.rfind("checksum "));
  char checksum[32];
  std::snprintf(checksum, sizeof checksum, "%016llx", static_cast<unsigned long long>(dk::Fnv1a64(text)));
  text += std::string("checksum ") + checksum + "\n";
  ASSERT_TRUE(dk::ResumeRecord::Parse(text));
  { std::ofstream(folder + "/f.bin.dkpart.cfg", std::ios::binary) << text; }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  Outcome outcome = Download(folder, "f.bin", fault.url("/norange/f.bin"),
                             [&](const Call&) { return std::chrono::steady_clock::now() < deadline; });
  EXPECT_EQ(outcome.state, DK_STATE_FINISHED);
  EXPECT_TRUE(SameContent(www / "f.bin", folder + "/f.bin"));
  int requests = 0;
  for (const std::string& line : fault.Log()) requests += line.find("/norange/") != std::string::npos;
  // Three requests at most for the whole resume.
  EXPECT_LE(requests, 3);
}

TEST_F(KitDownloadTest, FileChangedBetweenRunsStartsOver) {
  TempDir www;
  WriteRandomFile(www / "f.bin", 16 * kMiB, 4);
  NginxServer nginx(Served(www.path(), "512k"));  // under a 1 MiB part: nginx lets a second's worth burst
  std::string folder = Folder("changed");
  Outcome first =
      Download(folder, "f.bin", nginx.url("/f.bin"), [](const Call& call) { return call.done < 3 * kMiB; });
  ASSERT_TRUE(fs::exists(folder + "/f.bin.dkpart"));
  ASSERT_TRUE(fs::exists(folder + "/f.bin.dkpart.cfg"));

  WriteRandomFile(www / "f.bin", 16 * kMiB, 5);  // same size, new content and time: a new ETag
  // An hour ahead, so the validators differ even if both writes fall in the same second.
  fs::last_write_time(www / "f.bin", fs::file_time_type::clock::now() + std::chrono::hours(1));
  Outcome second = Download(folder, "f.bin", nginx.url("/f.bin"));
  // The same handle shows the stored task was picked up; the exact new content shows none of the
  // old bytes were kept.
  EXPECT_EQ(second.handle, first.handle) << "the stored task is resumed";
  EXPECT_EQ(second.state, DK_STATE_FINISHED);
  EXPECT_TRUE(SameContent(www / "f.bin", folder + "/f.bin"));
}

TEST_F(KitDownloadTest, StalledServerIsLeftAndRetried) {
  TempDir www;
  WriteRandomFile(www / "f.bin", 24 * kMiB, 6);
  NginxServer nginx(Served(www.path(), "8m"));
  std::string folder = Folder("stall");
  bool stalled = false;
  Outcome outcome = Download(folder, "f.bin", nginx.url("/f.bin"), [&](const Call& call) {
    // Runs once, after 4 MiB, inside the callback: every nginx worker is frozen, then SIGCONT lets
    // the retried requests be served.
    if (!stalled && call.done > 4 * kMiB) {
      stalled = true;
      for (pid_t worker : nginx.WorkerPids()) ::kill(worker, SIGSTOP);
      std::this_thread::sleep_for(std::chrono::seconds(5));  // longer than the 2 s stall limit
      for (pid_t worker : nginx.WorkerPids()) ::kill(worker, SIGCONT);
    }
    return true;
  });
  ASSERT_TRUE(stalled);
  EXPECT_EQ(outcome.state, DK_STATE_FINISHED);
  EXPECT_TRUE(SameContent(www / "f.bin", folder + "/f.bin"));
}

// With the system's own 30 s stall limit: a server silent for 40 s is left and the
// download goes on once it answers again.
TEST_F(KitDownloadTest, FortySecondStallWithTheDefaultLimit) {
  // Without the variable and after Reinit, the kit uses its own default stall limit rather than
  // one set in the environment.
  env_.Unset("VANTREL_DK_STALL_SECONDS");
  Reinit();
  TempDir www;
  WriteRandomFile(www / "f.bin", 8 * kMiB, 13);
  NginxServer nginx(Served(www.path(), "2m"));
  std::string folder = Folder("long-stall");
  bool stalled = false;
  Outcome outcome = Download(folder, "f.bin", nginx.url("/f.bin"), [&](const Call& call) {
    if (!stalled && call.done > kMiB) {
      stalled = true;
      for (pid_t worker : nginx.WorkerPids()) ::kill(worker, SIGSTOP);
      // Longer than the 30 s default limit, so the kit must give up on the silent connections and
      // retry.
      std::this_thread::sleep_for(std::chrono::seconds(40));
      for (pid_t worker : nginx.WorkerPids()) ::kill(worker, SIGCONT);
    }
    return true;
  });
  ASSERT_TRUE(stalled);
  EXPECT_EQ(outcome.state, DK_STATE_FINISHED);
  EXPECT_TRUE(SameContent(www / "f.bin", folder + "/f.bin"));
}

TEST_F(KitDownloadTest, BatchCountsExistingFilesAndSumsTotals) {
  TempDir www;
  WriteRandomFile(www / "a.bin", 3 * kMiB, 7);
  WriteRandomFile(www / "b.bin", 5 * kMiB, 8);
  WriteRandomFile(www / "c.bin", 1 * kMiB + 1, 9);
  NginxServer nginx(Served(www.path()));
  std::string folder = Folder("batch");
  // a.bin is already in place: the log must show no request for it, yet the totals count it: 3 + 5
  // + 1 MiB + 1 = 9 MiB + 1.
  fs::copy_file(www / "a.bin", folder + "/a.bin");
  auto& kit = testing::TestKit();
  std::vector<KitBatchItem> items;
  for (const char* name : {"a.bin", "b.bin", "c.bin"})
    items.push_back({nginx.url(std::string("/") + name), folder, name});
  uint64_t handle = kit.GetBatchTaskID("model-batch", items);
  ASSERT_NE(handle, 0u);
  std::vector<Call> calls;
  ASSERT_TRUE(kit.RunKitTask(handle, [&](double percent, uint64_t done, uint64_t total, uint64_t) {
    calls.push_back({percent, done, total});
    return true;
  }));
  EXPECT_EQ(KitState(handle).state, DK_STATE_FINISHED);
  for (const char* name : {"a.bin", "b.bin", "c.bin"})
    EXPECT_TRUE(SameContent(www / name, folder + "/" + name));
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().total, 9 * kMiB + 1);
  EXPECT_EQ(calls.back().done, 9 * kMiB + 1);
  for (const std::string& line : nginx.AccessLog()) EXPECT_EQ(line.find("/a.bin"), std::string::npos) << line;

  // One missing file makes the whole batch end DK_STATE_FAILED, while RunKitTask still returns
  // true because the task started.
  items.push_back({nginx.url("/missing.bin"), folder, "missing.bin"});
  uint64_t failing = kit.GetBatchTaskID("broken-batch", items);
  ASSERT_TRUE(kit.RunKitTask(failing, FileProgress{}));
  EXPECT_EQ(KitState(failing).state, DK_STATE_FAILED);
}

TEST_F(KitDownloadTest, ResumeRecordsDecideWhatIsFetchedAgain) {
  TempDir www;
  const uint64_t size = 8 * kMiB;
  WriteRandomFile(www / "f.bin", size, 10);
  NginxServer nginx(Served(www.path(), "20m"));
  std::string url = nginx.url("/f.bin");
  // A record claiming the first half, 4 MiB, done in 1 MiB pieces, with both string fields empty.
  dk::ResumeRecord half{url, size, true, "", "", 1 << 20, {{0, size / 2}}};
  std::string source_head;
  {
    std::ifstream in(www / "f.bin", std::ios::binary);
    source_head.resize(size / 2);
    in.read(source_head.data(), static_cast<std::streamsize>(source_head.size()));
  }
  struct Case {
    const char* name;
    std::string record;
    bool right_head;  // the .dkpart holds the true first half (else junk)
    uint64_t part_size;
    bool resumes;
  };
  dk::ResumeRecord other_url = half;
  other_url.url += "?other";
  dk::ResumeRecord whole = half;
  whole.completed = {{0, size}};
  std::string damaged = half.Serialize();
  // A one-bit change in the middle of the text; the case expects the whole file fetched again.
  damaged[damaged.size() / 2] ^= 0x20;
  // Only "valid" may resume; the last case claims the whole file against a part file cut to a
  // quarter.
  const Case cases[] = {
      {"valid", half.Serialize(), true, size, true},
      {"damaged", damaged, false, size, false},
      {"garbage", "not a record", false, size, false},
      {"another url", other_url.Serialize(), false, size, false},
      {"claims more than the data file", whole.Serialize(), false, size / 4, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Folder index from the case's position in the array.
    std::string folder = Folder(std::string("rec-") + std::to_string(&test - cases));
    {
      std::ofstream part(folder + "/f.bin.dkpart", std::ios::binary);
      // The true first half or 0xAA junk, then resized to part_size: padded with 0x55, or cut to 2
      // MiB in the last case.
      std::string bytes = test.right_head ? source_head : std::string(size / 2, '\xAA');
      bytes.resize(test.part_size, '\x55');
      part << bytes;
      std::ofstream(folder + "/f.bin.dkpart.cfg", std::ios::binary) << test.record;
    }
    long long sent_before = nginx.BytesSentFor("/f.bin");
    Outcome outcome = Download(folder, "f.bin", url);
    EXPECT_EQ(outcome.state, DK_STATE_FINISHED);
    EXPECT_TRUE(SameContent(www / "f.bin", folder + "/f.bin"));
    // Only what nginx sent for /f.bin during this case: less than the file when resuming, all of
    // it otherwise.
    long long fetched = nginx.BytesSentFor("/f.bin") - sent_before;
    if (test.resumes)
      EXPECT_LT(fetched, static_cast<long long>(size));  // the missing half
    else
      EXPECT_GE(fetched, static_cast<long long>(size));
  }
}

}  // namespace
}  // namespace vantrel::testing
