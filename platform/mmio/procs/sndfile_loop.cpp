// The loop region of a container, in frames: MMIOM_GETLOOP and MMIOM_SETLOOP.
//
// WAVE keeps it in its smpl chunk, which libsndfile reads and writes as its instrument. The rest
// is done here by hand, through the storage handle, where libsndfile cannot:
// - AIFF and AIFF-C: libsndfile reads the sustain loop of INST between two MARK markers, but its
//   writer never puts INST or MARK down; they are appended after the sound data at the close,
//   and the FORM size is corrected. The sustain loop has no count of its own: a finite count goes
//   into an APPL chunk of signature "TELV" beside it, read back here.
// - FLAC and Ogg Vorbis: the comments LOOPSTART and LOOPLENGTH (frames, the convention game
//   engines read) and, for a finite count, LOOPCOUNT of our own; absent, the loop repeats without
//   end. libsndfile's string API knows only its fixed fields (title, comment, ...) and reads no
//   others, so the comment block (FLAC) or the comment packet and its page (Ogg) is read here and
//   written again after libsndfile has closed the file, the data behind it moved up.
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal.h"
#include "sndfile_file.h"

namespace mmio::procs {
namespace {

using Bytes = std::vector<unsigned char>;

// The largest metadata this reads: a comment block or header packet beyond it is not a loop's.
constexpr std::size_t kMostMetadata = 1 << 24;

// ---- the storage handle, positioned explicitly -------------------------------------------------

bool readAt(HMMIO h, std::int64_t at, unsigned char* out, std::size_t n) {
  if (detail::seekHandle64(h, at, SEEK_SET_ORIGIN) != at) return false;
  std::size_t done = 0;
  while (done < n) {
    const LONG got =
        detail::readHandle(h, reinterpret_cast<PCHAR>(out + done),
                           static_cast<LONG>(std::min<std::size_t>(n - done, 1 << 20)));
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool writeAt(HMMIO h, std::int64_t at, const unsigned char* in, std::size_t n) {
  if (detail::seekHandle64(h, at, SEEK_SET_ORIGIN) != at) return false;
  std::size_t done = 0;
  while (done < n) {
    const LONG put =
        detail::writeHandle(h, reinterpret_cast<const char*>(in + done),
                            static_cast<LONG>(std::min<std::size_t>(n - done, 1 << 20)));
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// Puts `bytes` in the place of the `oldLength` bytes at `at`, moving what follows up (never down:
// nothing here can shorten a file). The tail is copied from its end backwards, so it is never
// overwritten before it has been read.
bool replaceRange(HMMIO h, std::int64_t at, std::int64_t oldLength, const Bytes& bytes) {
  const std::int64_t end = detail::seekHandle64(h, 0, SEEK_END_ORIGIN);
  const auto delta = static_cast<std::int64_t>(bytes.size()) - oldLength;
  if (end < at + oldLength || delta < 0) return false;
  if (delta > 0) {
    Bytes room(std::size_t{1} << 18);
    for (std::int64_t stop = end; stop > at + oldLength;) {
      const std::int64_t start =
          std::max(at + oldLength, stop - static_cast<std::int64_t>(room.size()));
      const auto n = static_cast<std::size_t>(stop - start);
      if (!readAt(h, start, room.data(), n) || !writeAt(h, start + delta, room.data(), n))
        return false;
      stop = start;
    }
  }
  return writeAt(h, at, bytes.data(), bytes.size());
}

std::uint32_t be32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}
void putBe32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
}
void putBe16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<unsigned char>(v >> 8));
  b.push_back(static_cast<unsigned char>(v));
}
void putLe32(Bytes& b, std::uint32_t v) {
  for (int s = 0; s <= 24; s += 8) b.push_back(static_cast<unsigned char>(v >> s));
}
void putText(Bytes& b, std::string_view t) { b.insert(b.end(), t.begin(), t.end()); }

// ---- comments: LOOPSTART, LOOPLENGTH, LOOPCOUNT
// --------------------------------------------------

std::optional<ULONG> decimal(std::string_view text) {
  ULONG v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

bool keyIs(std::string_view entry, std::string_view key) {
  if (entry.size() <= key.size() || entry[key.size()] != '=') return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(entry[i])) != key[i]) return false;
  return true;
}

bool isLoopComment(std::string_view entry) {
  return keyIs(entry, "LOOPSTART") || keyIs(entry, "LOOPLENGTH") || keyIs(entry, "LOOPCOUNT");
}

struct CommentBlock {
  std::string vendor;
  std::vector<std::string> entries;
};

// The body of a Vorbis comment (vendor, count, entries, all lengths little-endian); the Ogg
// packet's type byte and "vorbis" come before it, its framing byte after it.
std::optional<CommentBlock> parseComments(const unsigned char* p, std::size_t n,
                                          std::size_t* used) {
  std::size_t at = 0;
  auto take = [&](std::string& out) {
    if (n - at < 4) return false;
    const std::uint32_t len = le32(p + at);
    at += 4;
    if (n - at < len) return false;
    out.assign(reinterpret_cast<const char*>(p + at), len);
    at += len;
    return true;
  };
  CommentBlock c;
  if (!take(c.vendor) || n - at < 4) return std::nullopt;
  const std::uint32_t count = le32(p + at);
  at += 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string e;
    if (!take(e)) return std::nullopt;
    c.entries.push_back(std::move(e));
  }
  if (used != nullptr) *used = at;
  return c;
}

Bytes commentBody(const CommentBlock& c) {
  Bytes b;
  putLe32(b, static_cast<std::uint32_t>(c.vendor.size()));
  putText(b, c.vendor);
  putLe32(b, static_cast<std::uint32_t>(c.entries.size()));
  for (const std::string& e : c.entries) {
    putLe32(b, static_cast<std::uint32_t>(e.size()));
    putText(b, e);
  }
  return b;
}

// A loop is LOOPSTART with a LOOPLENGTH above 0 that ends within 32 bits.
std::optional<MMLOOPREGION> loopOfComments(const CommentBlock& c) {
  std::optional<ULONG> start, length, count;
  for (const std::string& e : c.entries) {
    const std::string_view v = std::string_view(e).substr(e.find('=') + 1);
    if (keyIs(e, "LOOPSTART"))
      start = decimal(v);
    else if (keyIs(e, "LOOPLENGTH"))
      length = decimal(v);
    else if (keyIs(e, "LOOPCOUNT"))
      count = decimal(v);
  }
  if (!start || !length || *length == 0 || *length > 0xFFFFFFFFu - *start) return std::nullopt;
  return MMLOOPREGION{*start, *start + *length, count.value_or(0)};
}

void setLoopComments(CommentBlock& c, const MMLOOPREGION& loop) {
  std::erase_if(c.entries, [](const std::string& e) { return isLoopComment(e); });
  c.entries.push_back("LOOPSTART=" + std::to_string(loop.ulStart));
  c.entries.push_back("LOOPLENGTH=" + std::to_string(loop.ulEnd - loop.ulStart));
  if (loop.ulCount != 0) c.entries.push_back("LOOPCOUNT=" + std::to_string(loop.ulCount));
}

// ---- FLAC: the metadata blocks after "fLaC" ----------------------------------------------------

constexpr int kFlacVorbisComment = 4;
constexpr int kFlacPadding = 1;

struct FlacBlock {
  int type;
  Bytes body;
};

// The metadata blocks and where the first audio frame starts; a leading ID3v2 tag is skipped.
std::optional<std::vector<FlacBlock>> flacBlocks(HMMIO h, std::int64_t* start, std::int64_t* end) {
  std::array<unsigned char, 10> id3{};
  std::int64_t at = 0;
  if (readAt(h, 0, id3.data(), id3.size()) && std::memcmp(id3.data(), "ID3", 3) == 0)
    at = 10 +
         ((id3[6] & 0x7F) << 21 | (id3[7] & 0x7F) << 14 | (id3[8] & 0x7F) << 7 | (id3[9] & 0x7F));
  std::array<unsigned char, 4> magic{};
  if (!readAt(h, at, magic.data(), 4) || std::memcmp(magic.data(), "fLaC", 4) != 0)
    return std::nullopt;
  *start = at + 4;
  at += 4;
  std::vector<FlacBlock> blocks;
  std::size_t total = 0;
  for (bool last = false; !last;) {
    std::array<unsigned char, 4> head{};
    if (!readAt(h, at, head.data(), 4)) return std::nullopt;
    last = (head[0] & 0x80) != 0;
    const std::size_t len = std::size_t{head[1]} << 16 | std::size_t{head[2]} << 8 | head[3];
    total += len;
    if (total > kMostMetadata) return std::nullopt;
    FlacBlock b{head[0] & 0x7F, Bytes(len)};
    if (!readAt(h, at + 4, b.body.data(), len)) return std::nullopt;
    blocks.push_back(std::move(b));
    at += 4 + static_cast<std::int64_t>(len);
  }
  *end = at;
  return blocks;
}

std::optional<MMLOOPREGION> flacLoop(HMMIO h) {
  std::int64_t start = 0, end = 0;
  const auto blocks = flacBlocks(h, &start, &end);
  if (!blocks) return std::nullopt;
  for (const FlacBlock& b : *blocks) {
    if (b.type != kFlacVorbisComment) continue;
    const auto c = parseComments(b.body.data(), b.body.size(), nullptr);
    return c ? loopOfComments(*c) : std::nullopt;
  }
  return std::nullopt;
}

bool writeFlacLoop(HMMIO h, const MMLOOPREGION& loop) {
  std::int64_t start = 0, end = 0;
  auto blocks = flacBlocks(h, &start, &end);
  if (!blocks || blocks->empty()) return false;
  CommentBlock comments{"telva", {}};
  std::erase_if(*blocks, [&](const FlacBlock& b) {
    if (b.type != kFlacVorbisComment) return false;
    if (auto c = parseComments(b.body.data(), b.body.size(), nullptr)) comments = std::move(*c);
    return true;
  });
  setLoopComments(comments, loop);
  // After STREAMINFO, which must come first.
  blocks->insert(blocks->begin() + 1, FlacBlock{kFlacVorbisComment, commentBody(comments)});
  auto encode = [&] {
    Bytes out;
    for (std::size_t i = 0; i < blocks->size(); ++i) {
      const FlacBlock& b = (*blocks)[i];
      out.push_back(static_cast<unsigned char>(b.type | (i + 1 == blocks->size() ? 0x80 : 0)));
      for (int s = 16; s >= 0; s -= 8)
        out.push_back(static_cast<unsigned char>(b.body.size() >> s));
      out.insert(out.end(), b.body.begin(), b.body.end());
    }
    return out;
  };
  Bytes meta = encode();
  const std::int64_t old = end - start;
  if (static_cast<std::int64_t>(meta.size()) < old) {  // a shorter comment than the one replaced
    const std::int64_t pad =
        std::max<std::int64_t>(0, old - static_cast<std::int64_t>(meta.size()) - 4);
    blocks->push_back(FlacBlock{kFlacPadding, Bytes(static_cast<std::size_t>(pad))});
    meta = encode();
  }
  return replaceRange(h, start, old, meta);
}

// ---- Ogg: the pages of the three Vorbis header packets -----------------------------------------

std::uint32_t oggCrc(const unsigned char* p, std::size_t n) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ p[i]) & 0xFF];
  return crc;
}

struct OggHeaders {
  std::uint32_t serial = 0;
  std::uint32_t secondSequence = 0;  // of the first page after the identification page
  std::int64_t start = 0;            // where that page starts
  std::int64_t end = 0;              // where the page that completes the setup packet ends
  std::size_t pages = 0;             // pages from start to end
  std::array<Bytes, 3> packets;      // identification, comment, setup
};

std::optional<OggHeaders> oggHeaders(HMMIO h) {
  OggHeaders o;
  std::int64_t at = 0;
  std::size_t packet = 0, total = 0;
  for (std::size_t page = 0; packet < 3; ++page) {
    std::array<unsigned char, 27 + 255> head{};
    if (page > 64 || !readAt(h, at, head.data(), 27) || std::memcmp(head.data(), "OggS", 4) != 0)
      return std::nullopt;
    const std::size_t segments = head[26];
    if (!readAt(h, at + 27, head.data() + 27, segments)) return std::nullopt;
    const std::uint32_t serial = le32(head.data() + 14);
    if (page == 0) o.serial = serial;
    if (serial != o.serial) return std::nullopt;  // another stream's pages among the headers
    if (page == 1) {
      o.start = at;
      o.secondSequence = le32(head.data() + 18);
    }
    std::size_t bodyLength = 0;
    for (std::size_t i = 0; i < segments; ++i) bodyLength += head[27 + i];
    total += bodyLength;
    if (total > kMostMetadata) return std::nullopt;
    Bytes body(bodyLength);
    if (!readAt(h, at + 27 + static_cast<std::int64_t>(segments), body.data(), bodyLength))
      return std::nullopt;
    std::size_t from = 0;
    for (std::size_t i = 0; i < segments && packet < 3; ++i) {
      const std::size_t len = head[27 + i];
      o.packets[packet].insert(o.packets[packet].end(),
                               body.begin() + static_cast<std::ptrdiff_t>(from),
                               body.begin() + static_cast<std::ptrdiff_t>(from + len));
      from += len;
      if (len < 255) ++packet;
    }
    if (packet < 3 && from != bodyLength) return std::nullopt;
    at += 27 + static_cast<std::int64_t>(segments + bodyLength);
    if (page >= 1) ++o.pages;
    // The identification packet has a page of its own; audio must not share the setup's page.
    if ((page == 0 && packet != 1) || (packet == 3 && from != bodyLength)) return std::nullopt;
  }
  o.end = at;
  return o;
}

constexpr std::string_view kVorbisComment = "\x03vorbis";

std::optional<CommentBlock> oggComments(const OggHeaders& o) {
  const Bytes& p = o.packets[1];
  if (p.size() < kVorbisComment.size() + 1 ||
      std::memcmp(p.data(), kVorbisComment.data(), kVorbisComment.size()) != 0)
    return std::nullopt;
  return parseComments(p.data() + kVorbisComment.size(), p.size() - kVorbisComment.size(), nullptr);
}

std::optional<MMLOOPREGION> oggLoop(HMMIO h) {
  const auto o = oggHeaders(h);
  if (!o) return std::nullopt;
  const auto c = oggComments(*o);
  return c ? loopOfComments(*c) : std::nullopt;
}

// The comment and setup packets in pages of up to 255 segments, numbered from `sequence`.
Bytes oggPages(const OggHeaders& o, const Bytes& comment, std::size_t* pages) {
  std::vector<std::pair<std::size_t, bool>> lacing;  // (segment length, a packet ends here)
  Bytes body;
  for (const Bytes* p : {&comment, &o.packets[2]}) {
    std::size_t left = p->size();
    do {
      const std::size_t len = std::min<std::size_t>(left, 255);
      lacing.emplace_back(len, len < 255);
      left -= len;
    } while (left > 0 || lacing.back().first == 255);
    body.insert(body.end(), p->begin(), p->end());
  }
  Bytes out;
  std::size_t seg = 0, from = 0;
  bool continued = false;
  for (*pages = 0; seg < lacing.size(); ++*pages) {
    const std::size_t n = std::min<std::size_t>(lacing.size() - seg, 255);
    bool ends = false;
    std::size_t length = 0;
    for (std::size_t i = seg; i < seg + n; ++i) {
      length += lacing[i].first;
      ends = ends || lacing[i].second;
    }
    Bytes page;
    putText(page, "OggS");
    page.push_back(0);
    page.push_back(continued ? 1 : 0);
    // Header pages carry granule position 0; one where no packet ends carries -1.
    for (int i = 0; i < 8; ++i) page.push_back(ends ? 0 : 0xFF);
    putLe32(page, o.serial);
    putLe32(page, o.secondSequence + static_cast<std::uint32_t>(*pages));
    putLe32(page, 0);
    page.push_back(static_cast<unsigned char>(n));
    for (std::size_t i = seg; i < seg + n; ++i)
      page.push_back(static_cast<unsigned char>(lacing[i].first));
    page.insert(page.end(), body.begin() + static_cast<std::ptrdiff_t>(from),
                body.begin() + static_cast<std::ptrdiff_t>(from + length));
    const std::uint32_t crc = oggCrc(page.data(), page.size());
    for (int i = 0; i < 4; ++i) page[22 + i] = static_cast<unsigned char>(crc >> (8 * i));
    out.insert(out.end(), page.begin(), page.end());
    continued = !lacing[seg + n - 1].second;
    seg += n;
    from += length;
  }
  return out;
}

bool writeOggLoop(HMMIO h, const MMLOOPREGION& loop) {
  const auto o = oggHeaders(h);
  if (!o) return false;
  auto c = oggComments(*o);
  if (!c) return false;
  setLoopComments(*c, loop);
  Bytes comment(kVorbisComment.begin(), kVorbisComment.end());
  const Bytes body = commentBody(*c);
  comment.insert(comment.end(), body.begin(), body.end());
  comment.push_back(1);  // framing bit
  std::size_t pages = 0;
  const Bytes out = oggPages(*o, comment, &pages);
  // The audio pages keep their sequence numbers only when the headers keep their page count.
  return pages == o->pages && replaceRange(h, o->start, o->end - o->start, out);
}

// ---- AIFF: MARK and INST after the sound data --------------------------------------------------

constexpr std::string_view kApplSignature = "TELV";

// A finite count from the APPL chunk of our signature; 0 (endless) without one.
ULONG aiffCount(HMMIO h) {
  std::array<unsigned char, 12> form{};
  if (!readAt(h, 0, form.data(), form.size()) || std::memcmp(form.data(), "FORM", 4) != 0) return 0;
  const std::int64_t end = 8 + std::int64_t{be32(form.data() + 4)};
  // A file of nothing but empty chunks would take a read for every 8 bytes.
  constexpr int kMostChunks = 4096;
  int chunks = 0;
  for (std::int64_t at = 12; at + 8 <= end && ++chunks <= kMostChunks;) {
    std::array<unsigned char, 16> chunk{};
    if (!readAt(h, at, chunk.data(), 8)) return 0;
    const std::int64_t len = be32(chunk.data() + 4);
    if (std::memcmp(chunk.data(), "APPL", 4) == 0 && len >= 8 &&
        readAt(h, at + 8, chunk.data() + 8, 8) &&
        std::memcmp(chunk.data() + 8, kApplSignature.data(), 4) == 0)
      return be32(chunk.data() + 12);
    at += 8 + len + (len & 1);
  }
  return 0;
}

bool writeAiffLoop(HMMIO h, const MMLOOPREGION& loop) {
  std::array<unsigned char, 8> form{};
  std::int64_t end = detail::seekHandle64(h, 0, SEEK_END_ORIGIN);
  if (end < 12 || !readAt(h, 0, form.data(), form.size()) ||
      std::memcmp(form.data(), "FORM", 4) != 0)
    return false;
  Bytes chunks;
  if (end % 2 != 0) chunks.push_back(0);  // the pad byte of an odd sound data chunk
  auto marker = [&](std::uint16_t id, ULONG position, std::string_view name) {
    putBe16(chunks, id);
    putBe32(chunks, position);
    chunks.push_back(static_cast<unsigned char>(name.size()));
    putText(chunks, name);
    if ((name.size() + 1) % 2 != 0) chunks.push_back(0);
  };
  putText(chunks, "MARK");
  putBe32(chunks, 2 + 2 * (6 + 10));
  putBe16(chunks, 2);
  marker(1, loop.ulStart, "beg loop");
  marker(2, loop.ulEnd, "end loop");
  putText(chunks, "INST");
  putBe32(chunks, 20);
  // Base note 60, no detune, every note and velocity, no gain; the sustain loop forward from
  // marker 1 to marker 2, no release loop.
  for (unsigned char b : {60, 0, 0, 127, 1, 127}) chunks.push_back(b);
  putBe16(chunks, 0);
  for (std::uint16_t w : {1, 1, 2, 0, 0, 0}) putBe16(chunks, w);
  if (loop.ulCount != 0) {
    putText(chunks, "APPL");
    putBe32(chunks, 8);
    putText(chunks, kApplSignature);
    putBe32(chunks, loop.ulCount);
  }
  const std::int64_t size =
      std::int64_t{be32(form.data() + 4)} + static_cast<std::int64_t>(chunks.size());
  if (size > 0xFFFFFFFFLL) return false;
  Bytes sizeField;
  putBe32(sizeField, static_cast<std::uint32_t>(size));
  return writeAt(h, end, chunks.data(), chunks.size()) && writeAt(h, 4, sizeField.data(), 4);
}

// ---- libsndfile's instrument -------------------------------------------------------------------

std::optional<MMLOOPREGION> instrumentLoop(SNDFILE* sf) {
  SF_INSTRUMENT inst{};
  if (sf == nullptr || sndfile().command(sf, SFC_GET_INSTRUMENT, &inst, sizeof inst) != SF_TRUE ||
      inst.loop_count < 1 || inst.loops[0].mode == SF_LOOP_NONE)
    return std::nullopt;
  return MMLOOPREGION{inst.loops[0].start, inst.loops[0].end, inst.loops[0].count};
}

std::optional<MMLOOPREGION> readLoop(SndFile& f) {
  // Hand reading moves the storage; libsndfile expects it where it left it.
  const std::int64_t at = detail::seekHandle64(f.child, 0, SEEK_CUR_ORIGIN);
  std::optional<MMLOOPREGION> loop;
  switch (f.proc->loops) {
    case LoopStore::None:
      break;
    case LoopStore::Smpl:
      loop = f.native ? f.native->loop : instrumentLoop(f.sf);
      break;
    case LoopStore::MarkInst:
      loop = instrumentLoop(f.sf);
      if (loop) loop->ulCount = aiffCount(f.child);
      break;
    case LoopStore::Comments:
      loop = f.proc->major == SF_FORMAT_FLAC ? flacLoop(f.child) : oggLoop(f.child);
      break;
  }
  if (at >= 0) detail::seekHandle64(f.child, at, SEEK_SET_ORIGIN);
  if (loop && loop->ulStart >= loop->ulEnd) loop.reset();
  return loop;
}

}  // namespace

LONG getLoop(SndFile& f, PMMLOOPREGION out, LONG length, ULONG* error) {
  if (out == nullptr || length < static_cast<LONG>(sizeof(MMLOOPREGION))) {
    *error = MMIOERR_INVALID_PARAMETER;
    return MMIO_ERROR;
  }
  const std::optional<MMLOOPREGION> loop =
      f.writing ? (f.loopSet ? std::optional(f.loop) : std::nullopt) : readLoop(f);
  *out = loop.value_or(MMLOOPREGION{});
  return loop ? 1 : 0;
}

LONG setLoop(SndFile& f, const MMLOOPREGION* in, LONG length, ULONG* error) {
  if (!f.writing || f.sf != nullptr || f.proc->loops == LoopStore::None) {
    *error = MMIOERR_NOT_SUPPORTED;
    return MMIO_ERROR;
  }
  if (in != nullptr &&
      (length < static_cast<LONG>(sizeof(MMLOOPREGION)) || in->ulStart >= in->ulEnd)) {
    *error = MMIOERR_INVALID_PARAMETER;
    return MMIO_ERROR;
  }
  f.loopSet = in != nullptr;
  f.loop = in != nullptr ? *in : MMLOOPREGION{};
  return MMIO_SUCCESS;
}

void loopAtOpen(SndFile& f) {
  if (!f.loopSet || f.proc->loops != LoopStore::Smpl) return;
  SF_INSTRUMENT inst{};
  inst.basenote = 60;
  inst.key_hi = 127;
  inst.velocity_hi = 127;
  inst.gain = 1;
  inst.loop_count = 1;
  inst.loops[0].mode = SF_LOOP_FORWARD;
  inst.loops[0].start = f.loop.ulStart;
  inst.loops[0].end = f.loop.ulEnd;
  inst.loops[0].count = f.loop.ulCount;
  if (sndfile().command(f.sf, SFC_SET_INSTRUMENT, &inst, sizeof inst) != SF_TRUE &&
      f.storageError == 0)
    f.storageError = MMIOERR_WRITE_FAILED;
}

bool loopAtClose(SndFile& f, ULONG* error) {
  if (!f.loopSet) return true;
  bool done = true;
  switch (f.proc->loops) {
    case LoopStore::None:
    case LoopStore::Smpl:
      break;
    case LoopStore::MarkInst:
      done = writeAiffLoop(f.child, f.loop);
      break;
    case LoopStore::Comments:
      done = f.proc->major == SF_FORMAT_FLAC ? writeFlacLoop(f.child, f.loop)
                                             : writeOggLoop(f.child, f.loop);
      break;
  }
  if (!done) {
    const ULONG why = detail::handleError(f.child);
    *error = why != 0 ? why : MMIOERR_WRITE_FAILED;
  }
  return done;
}

}  // namespace mmio::procs
