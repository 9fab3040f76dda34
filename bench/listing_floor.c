/* The floor of the register listing: a plain C program that prints every record of a student file
 * as the listing's card, pause prompt and line end, into a 64 KiB buffer written out when full.
 * Usage: listing_floor STUDENT_FILE */

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* Output gathers in one static buffer, and used counts the bytes waiting in it. A record is 52
   bytes, read below by fixed offsets, so record_size and those offsets must change together. */
enum { buffer_size = 64 * 1024, record_size = 52 };

static char out[buffer_size];
static size_t used;

static void flush_out(void) {
  /* write may take only part of what it is given, so the loop goes on from done until the whole
     buffer is out. */
  size_t done = 0;
  while (done < used) {
    ssize_t put = write(STDOUT_FILENO, out + done, used - done);
    if (put <= 0) _exit(1);
    done += (size_t)put;
  }
  used = 0;
}

/* Flushes first when the piece would not fit, so a piece is never split. The size must not exceed
   buffer_size; the literals, names and numbers passed here are far shorter. */
static void put(const char* text, size_t size) {
  if (used + size > buffer_size) flush_out();
  memcpy(out + used, text, size);
  used += size;
}

/* sizeof counts the terminator, hence the minus one. Only a string literal works here, as a
   pointer would give the pointer's own size. */
#define PUT_LITERAL(text) put(text, sizeof text - 1)

static void put_number(int32_t value) {
  /* The longest value, -2147483648, takes 11 characters. Digits are made from the last to the
     first, so they fill the array from its end. */
  char digits[12];
  char* at = digits + sizeof digits;
  /* Negating in unsigned arithmetic also works for the lowest int32, whose positive counterpart
     does not fit in int32_t. */
  uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
  do {
    *--at = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--at = '-';
  put(at, (size_t)(digits + sizeof digits - at));
}

static int32_t field(const unsigned char* record, size_t offset) {
  int32_t value;
  /* Copying avoids an unaligned access, since the byte buffer promises no alignment for an
     int32_t. */
  memcpy(&value, record + offset, sizeof value);
  return value;
}

static const char* stream_name(int32_t code) {
  switch (code) {
    case -1: return "Not assigned";
    case 0: return "Nill";
    case 1: return "Science";
    case 2: return "Commerce";
    case 3: return "Arts";
    default: return "None";
  }
}

static void put_card(const unsigned char* record) {
  const char* name = (const char*)record;
  const char* name_end = memchr(name, '\0', 20);
  /* Five int32 marks can overflow 32 bits, so they are added in 64; a fifth of the sum fits again.
     A sum of 354 prints as 70, the fraction dropped. */
  int64_t sum = (int64_t)field(record, 24) + field(record, 28) + field(record, 32) + field(record, 36) +
                field(record, 40);
  const char* stream = stream_name(field(record, 44));
  PUT_LITERAL("\n============================================\n");
  PUT_LITERAL("\n\tNAME\t\t: ");
  /* A name with no terminator in its 20 bytes is printed at its full width, without reading into
     the next field. */
  put(name, name_end != NULL ? (size_t)(name_end - name) : 20);
  PUT_LITERAL("\n\tREGISTRATION NO. : ");
  put_number(field(record, 20));
  PUT_LITERAL("\n\tPERCENTAGE OF MARKS : ");
  put_number((int32_t)(sum / 5));
  PUT_LITERAL("%");
  PUT_LITERAL("\n\tSTREAM APPLIED FOR :  ");
  put(stream, strlen(stream));
  PUT_LITERAL("\n============================================\n");
  PUT_LITERAL("\n\tPress any no. to continue ");
  PUT_LITERAL("\n");
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: listing_floor STUDENT_FILE\n");
    return 2;
  }
  int in = open(argv[1], O_RDONLY);
  if (in < 0) {
    perror(argv[1]);
    return 1;
  }
  static unsigned char records[record_size * 1260]; /* about 64 KiB of whole records */
  size_t held = 0;
  for (;;) {
    ssize_t got = read(in, records + held, sizeof records - held);
    if (got < 0) {
      perror(argv[1]);
      return 1;
    }
    held += (size_t)got;
    size_t at = 0;
    for (; at + record_size <= held; at += record_size) put_card(records + at);
    /* The start of a record cut by the read moves to the front. Fewer than 52 bytes stay, so the
       next read has room and a result of 0 can only mean the end of the file. An incomplete last
       record is not printed. */
    memmove(records, records + at, held - at);
    held -= at;
    if (got == 0) break;
  }
  flush_out();
  return 0;
}
