#include "shared/headerblock.h"

namespace {

// What tells the two variants apart: the lead word, the byte every unused bit is spread into,
// and how a slot's value is spread over its bytes.
struct VariantForm {
  HeaderVariant variant;
  ULONG bits;
  ULONG lead;
  BYTE filler;
};
constexpr VariantForm kVariants[] = {
    {HeaderVariant::Bits16, 16, kHeaderLead16, 0x00},
    {HeaderVariant::Bits8, 8, kHeaderLead8, 0x80},
};

// The slots follow the lead word without gap or overlap up to the end of the block.
constexpr bool slotsTileTheBlock() {
  std::size_t at = kHeaderLeadWidth;
  for (const HeaderSlot& s : kHeaderBlockLayout) {
    if (s.offset != at || (s.width != 2 && s.width != 4)) return false;
    at += s.width;
  }
  return at == kHeaderBlockSize;
}
static_assert(slotsTileTheBlock());

const VariantForm* formOf(HeaderVariant v) {
  for (const VariantForm& f : kVariants)
    if (f.variant == v) return &f;
  return nullptr;
}

ULONG readLe(const BYTE* p, std::size_t width) {
  ULONG v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= static_cast<ULONG>(p[i]) << (8 * i);
  return v;
}

ULONG slotValue(const HeaderSlot& s, const HeaderBlockFields& f) {
  const ULONG v = f.*s.field;
  switch (s.part) {
    case HeaderSlotPart::Upper16:
      return v >> 16;
    case HeaderSlotPart::Lower16:
      return v & 0xFFFF;
    case HeaderSlotPart::Whole:
      break;
  }
  return s.width == 2 ? v & 0xFF : v;
}

void takeSlotValue(const HeaderSlot& s, ULONG v, HeaderBlockFields& f) {
  ULONG& field = f.*s.field;
  switch (s.part) {
    case HeaderSlotPart::Upper16:
      field |= v << 16;
      break;
    case HeaderSlotPart::Lower16:
      field |= v;
      break;
    case HeaderSlotPart::Whole:
      field = v;
      break;
  }
}

// 16-bit variant: a 2-byte slot holds the low 8 bits in its first byte; a 4-byte slot bits 0-7 in
// its first byte and bits 8-19 in the word at its third, so every word stays between 0 and 4095.
void spread16(BYTE* p, std::size_t width, ULONG v) {
  p[0] = static_cast<BYTE>(v & 0xFF);
  if (width == 4) {
    p[2] = static_cast<BYTE>((v >> 8) & 0xFF);
    p[3] = static_cast<BYTE>((v >> 16) & 0x0F);
  }
}
ULONG unspread16(const BYTE* p, std::size_t width) {
  const ULONG d = readLe(p, width);
  return width == 4 ? (d & 0xFF) | ((d >> 8) & 0xFFF00) : d & 0xFF;
}

// 8-bit variant: every byte carries one nibble of the value, bits 0-3 first, and keeps 8 in its
// high nibble, so it stays between 0x80 and 0x8F.
void spread8(BYTE* p, std::size_t width, ULONG v) {
  for (std::size_t i = 0; i < width; ++i) p[i] = static_cast<BYTE>(0x80 | ((v >> (4 * i)) & 0xF));
}
ULONG unspread8(const BYTE* p, std::size_t width) {
  ULONG v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= static_cast<ULONG>(p[i] & 0xF) << (4 * i);
  return v;
}

}  // namespace

HeaderBlockBytes BuildHeaderBlock(ULONG bits, ULONG rate, ULONG channels, ULONG flags,
                                  ULONG loopCount, ULONG loopStart, ULONG loopEnd) {
  HeaderBlockBytes b{};
  const VariantForm* form = formOf(bits == 16  ? HeaderVariant::Bits16
                                   : bits == 8 ? HeaderVariant::Bits8
                                               : HeaderVariant::None);
  if (form == nullptr) return b;
  b.fill(form->filler);
  for (std::size_t i = 0; i < kHeaderLeadWidth; ++i)
    b[i] = static_cast<BYTE>(form->lead >> (8 * i));
  const HeaderBlockFields f{rate, bits, channels, flags, loopCount, loopStart, loopEnd};
  for (const HeaderSlot& s : kHeaderBlockLayout) {
    const ULONG v = slotValue(s, f);
    if (form->variant == HeaderVariant::Bits16)
      spread16(&b[s.offset], s.width, v);
    else
      spread8(&b[s.offset], s.width, v);
  }
  return b;
}

HeaderVariant HeaderVariantOf(std::span<const BYTE> firstBytes) {
  if (firstBytes.size() < kHeaderLeadWidth) return HeaderVariant::None;
  const ULONG lead = readLe(firstBytes.data(), kHeaderLeadWidth);
  for (const VariantForm& f : kVariants)
    if (lead == f.lead) return f.variant;
  return HeaderVariant::None;
}

ULONG HeaderVariantBits(HeaderVariant variant) {
  const VariantForm* form = formOf(variant);
  return form == nullptr ? 0 : form->bits;
}

ParsedHeaderBlock ParseHeaderBlock(std::span<const BYTE, kHeaderBlockSize> b) {
  ParsedHeaderBlock r;
  r.variant = HeaderVariantOf(b);
  if (r.variant == HeaderVariant::None) return r;
  for (const HeaderSlot& s : kHeaderBlockLayout) {
    const ULONG v = r.variant == HeaderVariant::Bits16 ? unspread16(&b[s.offset], s.width)
                                                       : unspread8(&b[s.offset], s.width);
    takeSlotValue(s, v, r.fields);
  }
  return r;
}
