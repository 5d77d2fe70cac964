/*
 * Downloads one file into "<name>.dkpart" over one or more ranged HTTP requests on a shared
 * libcurl multi handle, and renames it into place once every byte is covered. Begin resumes from a
 * matching record or starts over. Each Schedule call ticks checkpoints and connection growth, then
 * opens requests for uncovered gaps or splits the largest running part. libcurl feeds body bytes
 * through OnData, and Dispatch routes each finished handle to OnConnectionDone, which chooses
 * between a retry, a restart, a failure or finishing. completed_ holds the written ranges, and
 * generation_ counts resets so that a checkpoint queued before a reset never writes its record;
 * slow disk work runs in order on context_.writer.
 */
#include "dk/file_transfer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "dk/dk_api.h"
#include "dk/resume_record.h"
#include "platform/files.h"

namespace dk {
namespace {

// Marks an open-ended request, which is sent as "begin-" with no last byte.
constexpr uint64_t kUnknownEnd = std::numeric_limits<uint64_t>::max();
// Split points are rounded down to multiples of 64 KiB.
constexpr uint64_t kSplitAlignment = 64 * 1024;
// A running part is split only while at least this many pieces remain in it.
constexpr uint64_t kMinSplitPieces = 4;
constexpr auto kGrowthInterval = std::chrono::milliseconds(250);
// A file that changes more often than this fails, and so does one whose server
// ignores Range and breaks off more often than this.
constexpr int kMaxRestarts = 3;

// ENOSPC maps to NO_SPACE; every other errno maps to DISK.
FailureCause WriteFailureCause(int error) { return error == ENOSPC ? DK_FAILURE_NO_SPACE : DK_FAILURE_DISK; }

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t length = std::strlen(prefix);
  return text.size() >= length && ::strncasecmp(text.data(), prefix, length) == 0;
}

// Strips trailing CR, LF and spaces and then leading spaces: " \"abc\"\r\n" becomes "\"abc\"".
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// "bytes A-B/T" or "bytes */T"; T may be "*". Gives false when the text is neither.
bool ParseContentRange(const std::string& text, uint64_t& first, bool& has_first, uint64_t& total,
                       bool& has_total) {
  unsigned long long a = 0, b = 0, t = 0;
  has_first = has_total = false;
  if (std::sscanf(text.c_str(), "bytes %llu-%llu/%llu", &a, &b, &t) == 3) {
    first = a, total = t, has_first = has_total = true;
  } else if (std::sscanf(text.c_str(), "bytes %llu-%llu/*", &a, &b) == 2) {
    first = a, has_first = true;
  } else if (std::sscanf(text.c_str(), "bytes */%llu", &t) == 1) {
    total = t, has_total = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// One request. start is where it began, position is the next byte expected, and end is the
// exclusive limit, which a split may lower. buffer holds received bytes not yet written, beginning
// at buffer_offset. checked means the response was judged, cut means it stopped at a split,
// abandoned means its bytes are no longer wanted, and bad_range means its Content-Range did not
// match.
struct FileTransfer::Connection {
  FileTransfer* owner = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  uint64_t start = 0, position = 0, end = kUnknownEnd;
  std::vector<char> buffer;
  uint64_t buffer_offset = 0;
  bool checked = false, cut = false, abandoned = false, discard_body = false, bad_range = false;
  bool sent_range = false;
  std::string content_range, etag, last_modified;
  long long content_length = -1;
  long retry_after_seconds = -1;

  // Removal from the multi handle happens earlier, in DropConnection or ~FileTransfer.
  ~Connection() {
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }
};

FileTransfer::FileTransfer(FileTarget target, TransferContext& context)
    : target_(std::move(target)), context_(context) {}

FileTransfer::~FileTransfer() {
  for (auto& connection : connections_) curl_multi_remove_handle(context_.multi, connection->easy);
}

std::string FileTransfer::PartPath() const {
  return JoinFilePath(target_.save_folder, target_.file_name) + ".dkpart";
}
std::string FileTransfer::RecordPath() const { return PartPath() + ".cfg"; }

// Every per-run field is reset, so starting again after a stop or failure depends only on what is
// on disk; the generation bump keeps older queued checkpoints from writing.
void FileTransfer::Begin(Clock::time_point now) {
  const KitSettings& settings = context_.settings;
  failures_ = restarts_ = 0;
  failure_ = DK_FAILURE_NONE;
  retry_at_ = {};
  last_checkpoint_ = growth_checked_at_ = now;
  bytes_since_checkpoint_ = growth_done_ = 0;
  growth_speed_ = 0;
  growth_stopped_ = false;
  wanted_ = settings.initial_connections;
  completed_.Clear();
  size_ = 0;
  size_known_ = false;
  ranges_supported_ = true;
  etag_.clear();
  last_modified_.clear();
  ++*generation_;

  std::string final_path = JoinFilePath(target_.save_folder, target_.file_name);
  // With no part file, a regular file at the final path counts as finished, with its size as the
  // total, and no request is made.
  if (!PathExists(PartPath())) {
    if (auto existing = RegularFileSize(final_path)) {  // finished before
      size_ = *existing;
      size_known_ = true;
      total_ = done_ = size_;
      size_known_flag_ = true;
      phase_ = FilePhase::kFinished;
      return;
    }
  }
  int error = 0;
  // A folder that cannot be made shows up as the error from DataFile::Open.
  MakeFolders(target_.save_folder);
  auto data = DataFile::Open(PartPath(), &error);
  if (!data) {
    failure_ = WriteFailureCause(error);
    phase_ = FilePhase::kFailed;
    return;
  }
  data_ = std::move(data);
  std::optional<ResumeRecord> record;
  if (auto text = ReadSmallFile(RecordPath())) record = ResumeRecord::Parse(*text);
  // A record is reused only for the same URL and piece size; a record for another URL leads to
  // Truncate(0) and a fresh start.
  bool usable = record && record->url == target_.url && record->piece_size == settings.piece_bytes;
  if (usable && !record->completed.empty() && record->completed.back().end > data_->Size())
    usable = false;  // the record claims bytes the data file does not have
  if (usable) {
    size_ = record->size;
    size_known_ = record->size_known;
    etag_ = record->etag;
    last_modified_ = record->last_modified;
    ranges_supported_ = record->ranges_supported;
    for (const ByteRange& range : record->completed) completed_.Add(range.begin, range.end);
  } else {
    data_->Truncate(0);
  }
  // While the size is unknown, total_ stays 0.
  done_ = completed_.CoveredBytes();
  total_ = size_known_ ? size_ : 0;
  size_known_flag_ = size_known_;
  phase_ = FilePhase::kRunning;
  // Reserving the full size up front lets a full disk fail here with NO_SPACE rather than partway
  // through the download.
  if (size_known_)
    if (int reserve_error = data_->Reserve(size_); reserve_error != 0) return FailToWrite(reserve_error);
  // A record that already covers the whole file finishes without any request.
  MaybeFinish();
}

// Marks the checkpoint dirty so that the next record holds the size; a failed reservation fails
// the file, which callers see in phase_.
void FileTransfer::SetSize(uint64_t size) {
  size_ = size;
  size_known_ = true;
  total_ = size;
  size_known_flag_ = true;
  checkpoint_dirty_ = true;
  if (!data_) return;
  if (int error = data_->Reserve(size); error != 0) FailToWrite(error);
}

int FileTransfer::wanted_connections() const {
  // One connection until the size is known, ranges work and the file holds at least two pieces:
  // with 8 MiB pieces, a 10 MiB file gets 1.
  if (!size_known_ || !ranges_supported_ || size_ < 2 * context_.settings.piece_bytes) return 1;
  return std::min(wanted_, context_.settings.connections_per_file);
}

int FileTransfer::Schedule(Clock::time_point now, int limit) {
  Tick(now);
  // While the file is not running, or before retry_at_, nothing is opened and the current count is
  // returned.
  if (phase_ != FilePhase::kRunning || now < retry_at_) return connection_count();
  int target = std::min(limit, wanted_connections());
  // A restart that fails the file ends the loop: nothing more is started for it.
  while (phase_ == FilePhase::kRunning && connection_count() < target) {
    // claimed is the written ranges plus each running request's [start, end), so the gaps are the
    // bytes nobody is fetching; with an unknown size the extent is open, so the first gap runs to
    // the end.
    RangeSet claimed = completed_;
    for (auto& connection : connections_) claimed.Add(connection->start, connection->end);
    uint64_t extent = size_known_ ? size_ : kUnknownEnd;
    auto gaps = claimed.Gaps(extent);
    if (!gaps.empty()) {
      if (!ranges_supported_ && gaps.front().begin != 0) {  // no resume without Range
        RestartFromScratch();
        continue;
      }
      // With an unknown size the request is open-ended.
      StartConnection(gaps.front().begin, size_known_ ? gaps.front().end : kUnknownEnd);
      continue;
    }
    // With no gap left, the checked request with a known end and the most bytes left is halved.
    Connection* largest = nullptr;
    for (auto& connection : connections_)
      if (connection->end != kUnknownEnd && connection->checked &&
          (!largest || connection->end - connection->position > largest->end - largest->position))
        largest = connection.get();
    // A split cuts the running request short, wasting what the server already sent;
    // only parts worth more than that are split.
    if (!largest || largest->end - largest->position < kMinSplitPieces * context_.settings.piece_bytes) break;
    // Example: position 1,000,000 and end 9,000,000 give a middle of 5,000,000, rounded down to
    // 4,980,736 (76 × 65,536); the old request stops there and a new one takes
    // 4,980,736..9,000,000.
    uint64_t middle = largest->position + (largest->end - largest->position) / 2;
    middle -= middle % kSplitAlignment;
    // If rounding lands at or before position, the old request would keep nothing, so splitting
    // stops.
    if (middle <= largest->position) break;
    uint64_t end = largest->end;
    // Lowering end makes OnData cut the old request at middle.
    largest->end = middle;
    StartConnection(middle, end);
  }
  return connection_count();
}

void FileTransfer::StartConnection(uint64_t begin, uint64_t end) {
  const KitSettings& settings = context_.settings;
  auto connection = std::make_unique<Connection>();
  connection->owner = this;
  connection->start = connection->position = begin;
  connection->end = end;
  CURL* easy = connection->easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, target_.url.c_str());
  // Lets Dispatch find the Connection from the easy handle.
  curl_easy_setopt(easy, CURLOPT_PRIVATE, connection.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &FileTransfer::WriteCallback);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, connection.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &FileTransfer::HeaderCallback);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, connection.get());
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  // Only http and https are allowed, on redirects too.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, settings.receive_buffer_bytes);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.connect_timeout_seconds));
  // Less than 1024 B/s for stall_seconds ends the request with CURLE_OPERATION_TIMEDOUT, which
  // OnConnectionDone treats as a stall.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1024L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stall_seconds));
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "dk/1.0");
  // Without a certificate folder (Windows) the system's own store is the trust root.
  if (!SystemCertificateFolder())
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
  // The extra CA file is trusted alongside the system certificate folder.
  if (!settings.ca_file.empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, settings.ca_file.c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, SystemCertificateFolder());
  }
  if (ranges_supported_) {
    // The last byte in Range is inclusive: [0, 1000) becomes "0-999", and an open end becomes
    // "500-".
    std::string range = std::to_string(begin) + "-" + (end == kUnknownEnd ? "" : std::to_string(end - 1));
    curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());  // copied by libcurl
    connection->sent_range = true;
    // A weak ETag (W/) is not used in If-Range; Last-Modified is used instead.
    const std::string& validator = !etag_.empty() && etag_.rfind("W/", 0) != 0 ? etag_ : last_modified_;
    if (!validator.empty()) {
      connection->headers = curl_slist_append(nullptr, ("If-Range: " + validator).c_str());
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, connection->headers);
    }
  }
  curl_multi_add_handle(context_.multi, easy);
  connections_.push_back(std::move(connection));
}

size_t FileTransfer::HeaderCallback(char* data, size_t size, size_t count, void* user) {
  auto& connection = *static_cast<Connection*>(user);
  std::string line(data, size * count);
  // Each status line clears the fields, so only the headers of the final response after redirects
  // remain.
  if (StartsWithNoCase(line, "HTTP/")) {  // a new response (redirects send several)
    connection.content_range.clear();
    connection.etag.clear();
    connection.last_modified.clear();
    connection.content_length = -1;
    connection.retry_after_seconds = -1;
  } else if (StartsWithNoCase(line, "content-range:")) {
    connection.content_range = Trimmed(line.substr(14));
  } else if (StartsWithNoCase(line, "etag:")) {
    connection.etag = Trimmed(line.substr(5));
  } else if (StartsWithNoCase(line, "last-modified:")) {
    connection.last_modified = Trimmed(line.substr(14));
  } else if (StartsWithNoCase(line, "content-length:")) {
    connection.content_length = std::strtoll(Trimmed(line.substr(15)).c_str(), nullptr, 10);
  } else if (StartsWithNoCase(line, "retry-after:")) {
    std::string value = Trimmed(line.substr(12));
    // Accepts a number of seconds or an HTTP date; a past date gives 0, and text that cannot be
    // parsed leaves -1.
    if (!value.empty() && std::isdigit(static_cast<unsigned char>(value[0]))) {
      connection.retry_after_seconds = std::strtol(value.c_str(), nullptr, 10);
    } else if (time_t when = curl_getdate(value.c_str(), nullptr); when > 0) {
      connection.retry_after_seconds = std::max<long>(0, static_cast<long>(when - std::time(nullptr)));
    }
  }
  // Returning less than the given length would make libcurl abort the request.
  return size * count;
}

size_t FileTransfer::WriteCallback(char* data, size_t size, size_t count, void* user) {
  auto& connection = *static_cast<Connection*>(user);
  return connection.owner->OnData(connection, data, size * count);
}

size_t FileTransfer::OnData(Connection& connection, const char* data, size_t size) {
  // Returning 0 makes libcurl end the request with a write error; abandoned, failed and cut
  // requests end this way.
  if (connection.abandoned) return 0;
  // The response is judged on its first body bytes, when the status and headers are known.
  if (!connection.checked) {
    connection.checked = true;
    if (!CheckResponse(connection)) return 0;
  }
  // Error pages are read to the end but not written.
  if (connection.discard_body) return size;
  uint64_t accept = size;
  // Accepts at most end minus position: with end 100, position 90 and a chunk of 16, 10 bytes are
  // taken and the request is cut.
  if (connection.end != kUnknownEnd) accept = std::min<uint64_t>(size, connection.end - connection.position);
  if (accept > 0) {
    // The buffer is contiguous from buffer_offset, which is set whenever it starts empty.
    if (connection.buffer.empty()) {
      connection.buffer_offset = connection.position;
      connection.buffer.reserve(context_.settings.gather_bytes + context_.settings.receive_buffer_bytes);
    }
    connection.buffer.insert(connection.buffer.end(), data, data + accept);
    connection.position += accept;
  }
  if (connection.buffer.size() >= context_.settings.gather_bytes && !FlushBuffer(connection)) return 0;
  if (accept < size) {  // reached an end moved by a split
    connection.cut = true;
    return 0;
  }
  return size;
}

bool FileTransfer::CheckResponse(Connection& connection) {
  long status = 0;
  curl_easy_getinfo(connection.easy, CURLINFO_RESPONSE_CODE, &status);
  // A 206 is accepted only when its Content-Range begins exactly at the requested start.
  if (status == 206) {
    uint64_t first = 0, total = 0;
    bool has_first = false, has_total = false;
    if (!ParseContentRange(connection.content_range, first, has_first, total, has_total) || !has_first ||
        first != connection.start) {
      connection.bad_range = true;
      return false;
    }
    // A total that differs from the known size, or a different ETag, means the file changed, and
    // every part starts over.
    bool changed = (has_total && size_known_ && total != size_) ||
                   (!etag_.empty() && !connection.etag.empty() && connection.etag != etag_);
    if (changed) {
      RestartFromScratch();
      return false;
    }
    // The first validators seen are kept for the If-Range of later requests.
    if (etag_.empty() && last_modified_.empty()) {
      etag_ = connection.etag;
      last_modified_ = connection.last_modified;
      checkpoint_dirty_ = true;
    }
    if (has_total && !size_known_) SetSize(total);
    // SetSize may have failed the file through Reserve.
    if (phase_ != FilePhase::kRunning) return false;
    // An open-ended request gets the size as its end once the size is known.
    if (size_known_ && connection.end == kUnknownEnd) connection.end = size_;
    return true;
  }
  if (status == 200) {
    // The whole entity from its first byte: the server ignores Range, or If-Range
    // found the file changed. This stream becomes the file; everything else goes.
    for (auto& other : connections_)
      if (other.get() != &connection) other->abandoned = true;
    if (connection.sent_range) {
      // With the same validators the server simply does not serve ranges: this one
      // stream fetches the file and nothing is split again. A file that keeps
      // "changing" is believed only a few times, so that no answer can loop.
      if (EntityChanged(connection) && restarts_ < kMaxRestarts) {
        ++restarts_;
        ranges_supported_ = true;
      } else {
        ranges_supported_ = false;
      }
    }
    completed_.Clear();
    ++*generation_;
    done_ = 0;
    if (data_) data_->Truncate(0);
    etag_ = connection.etag;
    last_modified_ = connection.last_modified;
    size_known_ = false;
    size_known_flag_ = false;
    total_ = 0;
    checkpoint_dirty_ = true;
    connection.start = connection.position = 0;
    connection.end = kUnknownEnd;
    connection.buffer.clear();
    // Without Content-Length the end stays open, and OnConnectionDone sets the size from the bytes
    // received.
    if (connection.content_length >= 0) {
      SetSize(static_cast<uint64_t>(connection.content_length));
      connection.end = size_;
    }
    return phase_ == FilePhase::kRunning;
  }
  connection.discard_body = true;  // an error page; judged when the transfer ends
  return true;
}

bool FileTransfer::FlushBuffer(Connection& connection) {
  // An empty buffer, an abandoned request or a closed data file counts as success, and the bytes
  // are dropped.
  if (connection.buffer.empty() || connection.abandoned || !data_) return true;
  int error = data_->WriteAt(connection.buffer.data(), connection.buffer.size(), connection.buffer_offset);
  if (error != 0) {  // ENOSPC and every other write failure end the file for good
    FailToWrite(error);
    return false;
  }
  // Bytes count as completed only after a successful write; failures_ resets on progress, so
  // max_tries counts tries in a row that made no progress.
  completed_.Add(connection.buffer_offset, connection.buffer_offset + connection.buffer.size());
  done_ = completed_.CoveredBytes();
  bytes_since_checkpoint_ += connection.buffer.size();
  checkpoint_dirty_ = true;
  failures_ = 0;
  connection.buffer_offset += connection.buffer.size();
  connection.buffer.clear();
  return true;
}

// Static entry point for the multi loop: the Connection comes back from CURLOPT_PRIVATE.
void FileTransfer::Dispatch(CURL* easy, CURLcode result) {
  char* found = nullptr;
  curl_easy_getinfo(easy, CURLINFO_PRIVATE, &found);
  if (auto* connection = reinterpret_cast<Connection*>(found))
    connection->owner->OnConnectionDone(*connection, result);
}

void FileTransfer::OnConnectionDone(Connection& connection, CURLcode result) {
  CURL* easy = connection.easy;
  auto now = Clock::now();
  // Flushing before judging the result keeps the bytes received before an error.
  if (connection.abandoned || phase_ != FilePhase::kRunning || !FlushBuffer(connection)) {
    DropConnection(connection);
    return;
  }
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (connection.cut) {
    // a split moved its end; the bytes up to it are written
  } else if (connection.bad_range) {
    ScheduleRetry(now, true, -1);
  } else if (result == CURLE_OK && (status == 200 || status == 206)) {
    // With an unknown size, a complete body sets the size: a 200 with no Content-Length that ends
    // at 5,000 bytes gives a size of 5,000, and MaybeFinish below completes the file.
    if (!size_known_) {
      SetSize(connection.position);
    } else if (connection.position < connection.end) {
      ScheduleRetry(now, true, -1);  // the body ended early
    }
  } else if (result == CURLE_OK && (status == 404 || status == 410)) {
    Fail(DK_FAILURE_REFUSED);
  } else if (result == CURLE_OK && status == 416) {
    uint64_t first = 0, total = 0;
    bool has_first = false, has_total = false;
    ParseContentRange(connection.content_range, first, has_first, total, has_total);
    if (has_total && total == 0 && connection.start == 0) {
      SetSize(0);  // an empty file has no byte 0 to ask for
    } else {
      // Any other 416 is treated as a changed file.
      RestartFromScratch();
    }
  } else if (result == CURLE_OK && (status == 408 || status == 429 || status >= 500)) {
    ScheduleRetry(now, true, connection.retry_after_seconds);
  } else if (result == CURLE_OK) {
    Fail(DK_FAILURE_REFUSED);  // other client errors will not get better by asking again
  } else if (result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CACERT_BADFILE ||
             result == CURLE_UNSUPPORTED_PROTOCOL || result == CURLE_URL_MALFORMAT ||
             result == CURLE_TOO_MANY_REDIRECTS) {
    Fail(DK_FAILURE_SECURITY);  // asking again cannot help
  } else {
    // A timeout after the connection was made is a stall and does not count as a try; without
    // Range support, any other transport error starts over, because partial data cannot be
    // resumed.
    curl_off_t connect_time = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect_time);
    bool stalled = result == CURLE_OPERATION_TIMEDOUT && connect_time > 0;
    if (!ranges_supported_ && !stalled) RestartFromScratch();
    ScheduleRetry(now, !stalled, -1);
  }
  DropConnection(connection);
  MaybeFinish();
}

// With base 1000 and max 60000, failures_ 3 doubles twice to 4000 ms, and the jitter gives
// 3000–5000 ms. Retry-After, capped at 600 s, can only lengthen the wait, and retry_at_ only moves
// later. A try that is not counted uses the current failure count.
void FileTransfer::ScheduleRetry(Clock::time_point now, bool counts_as_try, long retry_after_seconds) {
  const KitSettings& settings = context_.settings;
  if (phase_ != FilePhase::kRunning) return;
  if (counts_as_try && ++failures_ >= settings.max_tries) return Fail(DK_FAILURE_UNREACHABLE);
  double delay_ms = settings.retry_base_ms;
  for (int i = 1; i < failures_ && delay_ms < settings.retry_max_ms; ++i) delay_ms *= 2;
  delay_ms = std::min<double>(delay_ms, settings.retry_max_ms);
  delay_ms *= std::uniform_real_distribution<double>(0.75, 1.25)(context_.random);
  if (retry_after_seconds >= 0)
    delay_ms = std::max<double>(delay_ms, std::min(retry_after_seconds, 600L) * 1000.0);
  retry_at_ = std::max(retry_at_, now + std::chrono::milliseconds(static_cast<long long>(delay_ms)));
}

// Checked in order: a length that differs from the known size, then the ETags when both exist,
// then Last-Modified; with no validators the entity counts as unchanged.
bool FileTransfer::EntityChanged(const Connection& connection) const {
  if (size_known_ && connection.content_length >= 0 &&
      static_cast<uint64_t>(connection.content_length) != size_)
    return true;
  if (!etag_.empty() && !connection.etag.empty()) return connection.etag != etag_;
  if (!last_modified_.empty() && !connection.last_modified.empty())
    return connection.last_modified != last_modified_;
  return false;
}

// Every request is abandoned first. After kMaxRestarts the file fails as UNSTABLE; otherwise the
// generation bump keeps queued checkpoints from recording old ranges.
void FileTransfer::RestartFromScratch() {
  for (auto& connection : connections_) connection->abandoned = true;
  if (restarts_ >= kMaxRestarts) return Fail(DK_FAILURE_UNSTABLE);
  ++restarts_;
  completed_.Clear();
  ++*generation_;
  size_ = 0;
  size_known_ = false;
  size_known_flag_ = false;
  total_ = done_ = 0;
  etag_.clear();
  last_modified_.clear();
  checkpoint_dirty_ = true;
  if (data_) data_->Truncate(0);
}

// Removing the entry destroys the Connection, so the reference must not be used afterwards.
void FileTransfer::DropConnection(Connection& connection) {
  curl_multi_remove_handle(context_.multi, connection.easy);
  connections_.remove_if([&](const auto& item) { return item.get() == &connection; });
}

// Only the first failure counts. A closing checkpoint is queued before the data file is released,
// so progress made so far can resume later.
void FileTransfer::Fail(FailureCause cause) {
  if (phase_ != FilePhase::kRunning) return;
  for (auto& connection : connections_) connection->abandoned = true;
  Checkpoint(true);
  data_.reset();
  failure_ = cause;
  phase_ = FilePhase::kFailed;
}

void FileTransfer::FailToWrite(int error) { Fail(WriteFailureCause(error)); }

// Each buffer is written before its request is dropped, so received bytes are kept. kStopped is
// set by a writer job posted after the checkpoint job, and those jobs run in order, so the file
// reads as stopped only once its record job has run.
void FileTransfer::Stop() {
  if (phase_ != FilePhase::kRunning) return;
  while (!connections_.empty()) {
    FlushBuffer(*connections_.front());
    DropConnection(*connections_.front());
  }
  if (phase_ != FilePhase::kRunning) return;  // a write failed
  phase_ = FilePhase::kStopping;
  Checkpoint(true);
  data_.reset();
  context_.writer.Post([this] { phase_ = FilePhase::kStopped; });
}

void FileTransfer::Checkpoint(bool closing) {
  // Periodic checkpoints are skipped when nothing changed; closing checkpoints always run.
  if (!data_ || (!checkpoint_dirty_ && !closing)) return;
  if (!closing && checkpoint_pending_->exchange(true)) return;  // the disk is behind: one at a time
  for (auto& connection : connections_)  // what has arrived so far is part of this checkpoint
    if (!FlushBuffer(*connection)) return;
  ResumeRecord record{target_.url,         size_,
                      size_known_,         etag_,
                      last_modified_,      context_.settings.piece_bytes,
                      completed_.Ranges(), ranges_supported_};
  std::string path = RecordPath();
  uint64_t generation = generation_->load();
  // The generation is read before and after Sync, so a reset (Begin, a restart or a 200) between
  // queuing and writing drops this record.
  context_.writer.Post([data = data_, counter = generation_, pending = checkpoint_pending_, closing,
                        generation, path, text = record.Serialize()] {
    // Only ranges synced before the record is written are claimed by it.
    if (counter->load() == generation && data->Sync() == 0 && counter->load() == generation)
      vantrel::platform::WriteFileAtomic(path, text);
    // Closing checkpoints never set pending, so they leave it alone.
    if (!closing) *pending = false;
  });
  checkpoint_dirty_ = false;
  bytes_since_checkpoint_ = 0;
}

void FileTransfer::MaybeFinish() {
  // Finishing needs a known size, full coverage and no live request.
  if (phase_ != FilePhase::kRunning || !size_known_ || !completed_.Covers(0, size_)) return;
  for (auto& connection : connections_)
    if (!connection->abandoned) return;
  phase_ = FilePhase::kFinishing;
  std::string part = PartPath(), record = RecordPath();
  std::string final_path = JoinFilePath(target_.save_folder, target_.file_name);
  // Runs after any checkpoint queued before it: the data is synced and then renamed, and the
  // record is removed either way; the final phase is set on the writer thread.
  context_.writer.Post([this, data = std::move(data_), part, record, final_path]() mutable {
    const int sync_error = data->Sync();
    data.reset();
    const bool ok = sync_error == 0 && RenamePath(part, final_path);
    RemovePath(record);
    if (!ok) failure_ = sync_error != 0 ? WriteFailureCause(sync_error) : FailureCause{DK_FAILURE_DISK};
    phase_ = ok ? FilePhase::kFinished : FilePhase::kFailed;
  });
}

void FileTransfer::Tick(Clock::time_point now) {
  for (auto it = connections_.begin(); it != connections_.end();) {
    // The iterator moves on before DropConnection erases the element.
    auto& connection = **it++;
    if (connection.abandoned) DropConnection(connection);
  }
  if (phase_ != FilePhase::kRunning) return;
  MaybeFinish();
  const KitSettings& settings = context_.settings;
  // A checkpoint is due after checkpoint_ms or checkpoint_bytes, whichever comes first.
  if (now - last_checkpoint_ >= std::chrono::milliseconds(settings.checkpoint_ms) ||
      bytes_since_checkpoint_ >= settings.checkpoint_bytes) {
    Checkpoint(false);
    last_checkpoint_ = now;
  }
  if (growth_stopped_ || now - growth_checked_at_ < kGrowthInterval) return;
  double seconds = std::chrono::duration<double>(now - growth_checked_at_).count();
  // Bytes per second since the last check; the min keeps the unsigned subtraction from wrapping
  // when done_ fell after a reset.
  double speed = static_cast<double>(done_ - std::min<uint64_t>(done_, growth_done_)) / seconds;
  // Grows only when all wanted requests run, the cap is not reached and the size is known.
  // Example: 2 requests give 30 MB/s and 4 give 40 MB/s (above 37.5), so 8 are wanted; if 8 give
  // 45 MB/s (not above 50), growth stops for this run.
  if (connection_count() >= wanted_ && wanted_ < settings.connections_per_file && size_known_) {
    // Doubling is worth it while the last doubling brought at least a quarter more.
    if (growth_speed_ == 0 || speed > growth_speed_ * 1.25) {
      growth_speed_ = speed;
      wanted_ = std::min(2 * wanted_, settings.connections_per_file);
    } else {
      growth_stopped_ = true;
    }
  }
  growth_checked_at_ = now;
  growth_done_ = done_;
}

}  // namespace dk
