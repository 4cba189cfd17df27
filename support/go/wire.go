//go:build cgo

package vorpa

import (
	"encoding/binary"
	"math"
	"sync"
	"unicode/utf8"
)

// The bytes of the wire format: every integer little-endian, every count and length a u32,
// values back to back without framing. A Writer builds the input of one call or the answer of
// one host function; a Reader reads an output or the arguments of a host function.

// Writer is the wire bytes of one message.
type Writer struct {
	buf     []byte
	program *Program
	// answer: the runtime takes the message over (a host function's answer, an async answer);
	// otherwise it lends what the message names for the length of one call.
	answer bool
	// lent holds the callbacks registered for this message alone, released after the call.
	lent []uint64
	// keep holds the handles the message names, alive until the call is over.
	keep []*handle
	// output: a call's status and the length of its output, then the runtime's buffer of one
	// too long for buf
	output  [4]uint64
	nesting // the levels of declared types being written
	// withoutBytes counts the elements written so far that take no bytes (withoutBytesLimit).
	withoutBytes uint32
}

// withoutBytesLimit is the runtime's limit on the elements that take no bytes (Unit, pairs of
// them) which one input may hold in all its lists and arrays together: they take nothing on the
// wire but cost the runtime an object each.
const withoutBytesLimit = 1 << 20

// writers holds the Writers that no P keeps (writer_cache.go).
var writers = sync.Pool{New: func() any { return &Writer{buf: make([]byte, 0, 64)} }}

// pooledWriterSize is the largest storage of a Writer that the pool keeps; a larger one is left
// to the collector.
const pooledWriterSize = 1 << 16

// newWriter is an empty Writer: every field but program and answer is as Release left it.
func newWriter(p *Program, answer bool) *Writer {
	w := takeWriter()
	w.program = p
	w.answer = answer
	return w
}

// fixed appends the n low bytes of bits, little-endian (n is 1, 2, 4 or 8). All eight are
// appended and the length then set back where n is less, so that one append serves every
// width and a descriptor's Encode needs no call of its own.
func (w *Writer) fixed(bits uint64, n int) {
	w.buf = binary.LittleEndian.AppendUint64(w.buf, bits)
	w.buf = w.buf[:len(w.buf)-8+n]
}

// U8 appends one byte.
func (w *Writer) U8(v uint8) { w.buf = append(w.buf, v) }

// U16 appends two bytes.
func (w *Writer) U16(v uint16) { w.buf = binary.LittleEndian.AppendUint16(w.buf, v) }

// U32 appends four bytes: a constructor's index, a count or a length.
func (w *Writer) U32(v uint32) { w.buf = binary.LittleEndian.AppendUint32(w.buf, v) }

// U64 appends eight bytes.
func (w *Writer) U64(v uint64) { w.buf = binary.LittleEndian.AppendUint64(w.buf, v) }

// F32 appends the bits of a float32.
func (w *Writer) F32(v float32) { w.U32(math.Float32bits(v)) }

// F64 appends the bits of a float64.
func (w *Writer) F64(v float64) { w.U64(math.Float64bits(v)) }

// Length appends a count or a length, which the wire format holds in 32 bits.
func (w *Writer) Length(n int) error {
	if uint64(n) > math.MaxUint32 {
		return Malformed("a value exceeds the wire format's 2^32 length limit")
	}
	w.U32(uint32(n))
	return nil
}

// countWithoutBytes counts n elements that take no bytes against the message's share, refused
// beyond it as the runtime would refuse them, before anything is built for them.
func (w *Writer) countWithoutBytes(n int) error {
	if n > withoutBytesLimit-int(w.withoutBytes) {
		return Malformed("a count of %d elements that take no bytes exceeds the %d such elements "+
			"that one input may hold", n, withoutBytesLimit)
	}
	w.withoutBytes += uint32(n)
	return nil
}

// Bytes is the message written so far; it stays the Writer's.
func (w *Writer) Bytes() []byte { return w.buf }

// Release ends the message: the callbacks registered for it alone are given back, and the
// handles it named may go. The Writer must not be used afterwards.
func (w *Writer) Release() { giveWriter(w) }

// empty readies w for its next message. Field by field, and only what a call changes: a whole
// new Writer would be built aside and copied, which costs more than the rest of a small call's
// writing. program and answer are set by newWriter, output by every call before it is read.
func (w *Writer) empty() {
	if len(w.lent)+len(w.keep) > 0 {
		w.releaseHeld()
	}
	w.buf = w.buf[:0]
	w.withoutBytes = 0
}

func (w *Writer) releaseHeld() {
	for _, id := range w.lent {
		releaseCallback(id)
	}
	clear(w.keep)
	w.lent, w.keep = w.lent[:0], w.keep[:0]
}

// Reader reads the wire bytes of one message.
type Reader struct {
	data    []byte
	pos     int
	program *Program
	nesting // the levels of declared types being read
}

var readers = sync.Pool{New: func() any { return &Reader{} }}

func newReader(p *Program, data []byte) *Reader {
	r := readers.Get().(*Reader)
	*r = Reader{data: data, program: p}
	return r
}

// release ends the reading; the Reader must not be used afterwards.
func (r *Reader) release() {
	*r = Reader{}
	readers.Put(r)
}

func (r *Reader) need(n int) error {
	if len(r.data)-r.pos < n {
		return Malformed("wire data ends after %d bytes; %d more expected", len(r.data), n)
	}
	return nil
}

// U8 reads one byte.
func (r *Reader) U8() (uint8, error) {
	if err := r.need(1); err != nil {
		return 0, err
	}
	v := r.data[r.pos]
	r.pos++
	return v, nil
}

// U16 reads two bytes.
func (r *Reader) U16() (uint16, error) {
	if err := r.need(2); err != nil {
		return 0, err
	}
	v := binary.LittleEndian.Uint16(r.data[r.pos:])
	r.pos += 2
	return v, nil
}

// U32 reads four bytes.
func (r *Reader) U32() (uint32, error) {
	if err := r.need(4); err != nil {
		return 0, err
	}
	v := binary.LittleEndian.Uint32(r.data[r.pos:])
	r.pos += 4
	return v, nil
}

// U64 reads eight bytes.
func (r *Reader) U64() (uint64, error) {
	if err := r.need(8); err != nil {
		return 0, err
	}
	v := binary.LittleEndian.Uint64(r.data[r.pos:])
	r.pos += 8
	return v, nil
}

// F32 reads the bits of a float32.
func (r *Reader) F32() (float32, error) {
	v, err := r.U32()
	return math.Float32frombits(v), err
}

// F64 reads the bits of a float64.
func (r *Reader) F64() (float64, error) {
	v, err := r.U64()
	return math.Float64frombits(v), err
}

// Length reads a count of elements that take at least minSize bytes each, and refuses one
// that the bytes left cannot hold; any count of elements of no bytes (minSize 0) stands.
func (r *Reader) Length(minSize int) (int, error) {
	n, err := r.U32()
	if err != nil {
		return 0, err
	}
	if uint64(n)*uint64(max(minSize, 0)) > uint64(len(r.data)-r.pos) {
		return 0, Malformed("a length of %d exceeds the remaining wire data", n)
	}
	return int(n), nil
}

// take returns the next n bytes, borrowed from the message.
func (r *Reader) take(n int) ([]byte, error) {
	if err := r.need(n); err != nil {
		return nil, err
	}
	v := r.data[r.pos : r.pos+n : r.pos+n]
	r.pos += n
	return v, nil
}

// String reads a length and that many bytes of UTF-8.
func (r *Reader) String() (string, error) {
	n, err := r.Length(1)
	if err != nil {
		return "", err
	}
	b, _ := r.take(n)
	if !utf8.Valid(b) {
		return "", Malformed("a string is not valid UTF-8")
	}
	return string(b), nil
}

// finish is err, or Finish's answer when the reading went well.
func (r *Reader) finish(err error) error {
	if err == nil {
		err = r.Finish()
	}
	return err
}

// Finish refuses bytes left after the message.
func (r *Reader) Finish() error {
	if left := len(r.data) - r.pos; left > 0 {
		return Malformed("%d unexpected bytes after the wire data", left)
	}
	return nil
}
