/*
 * Overflow pages of hash buckets: allocation from the bitmap pages (lowest
 * free bit first, guided by first_free), extension of the file when no bit
 * is free, release into the bitmaps, and compaction of a bucket chain.
 *
 * WAL: a bit set or cleared is logged with its bitmap page; a new page and
 * the link to it, an unlinked page and its neighbours, and the two pages
 * of a compaction move each go into one pages record.  A crash between two
 * such records at worst leaks an overflow page (its bit set, linked
 * nowhere).
 */
#include "server/access/hash/hash_internal.h"

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"

using namespace zq_hash;

namespace
{

constexpr uint32 BITS_PER_MAP = 32;
constexpr uint32 ALL_SET = 0xFFFFFFFFu;

uint32 bits_per_page(const HashMetaData *metap)
{
    return uint32(metap->bitmap_size) << 3;
}

void set_bit(uint32 *map, uint32 n)
{
    map[n / BITS_PER_MAP] |= 1u << (n % BITS_PER_MAP);
}

void clear_bit(uint32 *map, uint32 n)
{
    map[n / BITS_PER_MAP] &= ~(1u << (n % BITS_PER_MAP));
}

} // namespace

namespace
{

BlockNumber bitno_to_blkno(const HashMetaData *metap, uint32 ovflbitnum)
{
    uint32 m = ovflbitnum + 1;
    uint32 i = 1;
    for (; i < metap->overflow_point; i++)
        if (m <= metap->overflow_counts[i])
            break;
    return BlockNumber((1u << i) + m);
}

} // namespace

uint32 blkno_to_bitno(const HashMetaData *metap, BlockNumber ovflblkno)
{
    for (uint32 i = 1; i <= metap->overflow_point; i++) {
        BlockNumber split = 1u << i;
        if (ovflblkno <= split)
            break;
        BlockNumber d = ovflblkno - split;
        if (d <= metap->overflow_counts[i])
            return d - 1;
    }
    elog(ERROR, "invalid overflow block number %u", ovflblkno);
}

namespace
{

uint32 _hash_firstfreebit(uint32 map)
{
    for (uint32 i = 0; i < BITS_PER_MAP; i++)
        if ((map & (1u << i)) == 0)
            return i;
    elog(ERROR, "firstfreebit found no free bit");
}

} // namespace

void _hash_initbitmap(Relation rel, HashMetaData *metap, BlockNumber blkno, Buffer *bitmapbuf)
{
    if (metap->bitmap_count >= HASH_MAX_BITMAPS)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("out of overflow pages in hash index \"%s\"",
                               RelationGetRelationName(rel))));
    Buffer buf = _hash_getbuf(rel, blkno, HASH_WRITE);
    Page pg = BufferGetPage(buf);
    _hash_formatpage(pg, HASH_BITMAP_PAGE, HASH_NO_BUCKET, HASH_NO_BLOCK, HASH_NO_BLOCK);
    memset(HashPageGetBitmap(pg), 0xFF, metap->bitmap_size);
    metap->bitmaps[metap->bitmap_count] = blkno;
    metap->bitmap_count++;
    *bitmapbuf = buf;
}

BlockNumber _hash_getovflpage(Relation rel, Buffer metabuf)
{
    _hash_chgbufaccess(rel, metabuf, HASH_NOLOCK, HASH_WRITE);
    HashMetaData *metap = HashPageGetMeta(BufferGetPage(metabuf));
    uint32 per_page = bits_per_page(metap);
    uint32 orig_firstfree = metap->first_free;
    uint32 first_page = orig_firstfree >> metap->bitmap_shift;
    uint32 bit = (orig_firstfree & (per_page - 1)) & ~(BITS_PER_MAP - 1);

    uint32 splitnum = metap->overflow_point;
    uint32 max_ovflpg = metap->overflow_counts[splitnum] - 1;
    uint32 last_page = max_ovflpg >> metap->bitmap_shift;
    uint32 last_bit = max_ovflpg & (per_page - 1);

    for (uint32 i = first_page; i <= last_page; i++) {
        uint32 last_inpage = i == last_page ? last_bit : per_page - 1;
        BlockNumber mapblkno = metap->bitmaps[i];
        _hash_chgbufaccess(rel, metabuf, HASH_READ, HASH_NOLOCK);

        Buffer mapbuf = _hash_getbuf(rel, mapblkno, HASH_WRITE);
        uint32 *freep = HashPageGetBitmap(BufferGetPage(mapbuf));
        for (; bit <= last_inpage; bit += BITS_PER_MAP) {
            uint32 word = freep[bit / BITS_PER_MAP];
            if (word == ALL_SET)
                continue;
            bit += _hash_firstfreebit(word);
            START_CRIT_SECTION();
            set_bit(freep, bit);
            log_pages(rel, &mapbuf, 1);
            END_CRIT_SECTION();
            _hash_wrtbuf(rel, mapbuf);

            uint32 bitno = (i << metap->bitmap_shift) + bit;
            _hash_chgbufaccess(rel, metabuf, HASH_NOLOCK, HASH_WRITE);
            if (metap->first_free == orig_firstfree) {
                metap->first_free = bitno + 1;
                meta_hint(rel, metabuf);
            }
            BlockNumber blkno = bitno_to_blkno(metap, bitno);
            _hash_chgbufaccess(rel, metabuf, HASH_READ, HASH_NOLOCK);
            return blkno;
        }
        _hash_relbuf(rel, mapbuf);
        _hash_chgbufaccess(rel, metabuf, HASH_NOLOCK, HASH_WRITE);
        bit = 0;
        /* Others may have taken pages meanwhile. */
        splitnum = metap->overflow_point;
        max_ovflpg = metap->overflow_counts[splitnum] - 1;
        last_page = max_ovflpg >> metap->bitmap_shift;
        last_bit = max_ovflpg & (per_page - 1);
    }

    /* No free bit: a new page at the end of the current split point. */
    Buffer bufs[2];
    int nbufs = 0;
    bufs[nbufs++] = metabuf;
    if (last_bit == per_page - 1) {
        /* Its bitmap page is full: the next bit goes to a new bitmap page. */
        Buffer newmap;
        _hash_initbitmap(rel, metap, bitno_to_blkno(metap, max_ovflpg + 1), &newmap);
        bufs[nbufs++] = newmap;
        metap->overflow_counts[splitnum]++;
    }
    uint32 bitno = metap->overflow_counts[splitnum];
    START_CRIT_SECTION();
    metap->overflow_counts[splitnum]++;
    if (metap->first_free == orig_firstfree)
        metap->first_free = bitno + 1;
    log_pages(rel, bufs, nbufs);
    END_CRIT_SECTION();
    if (nbufs > 1)
        _hash_wrtbuf(rel, bufs[1]);
    BlockNumber blkno = bitno_to_blkno(metap, bitno);
    _hash_chgbufaccess(rel, metabuf, HASH_WRITE, HASH_NOLOCK);
    return blkno;
}

Buffer _hash_addovflpage(Relation rel, Buffer metabuf, Buffer buf)
{
    BlockNumber ovflblkno = _hash_getovflpage(rel, metabuf);
    Buffer ovflbuf = _hash_getbuf(rel, ovflblkno, HASH_WRITE);

    /* Find the chain's current end. */
    _hash_chgbufaccess(rel, buf, HASH_NOLOCK, HASH_WRITE);
    for (;;) {
        BlockNumber next = HashPageGetTrailer(BufferGetPage(buf))->next_block;
        if (next == HASH_NO_BLOCK)
            break;
        _hash_relbuf(rel, buf);
        buf = _hash_getbuf(rel, next, HASH_WRITE);
    }
    HashPageTrailer *opaque = HashPageGetTrailer(BufferGetPage(buf));

    START_CRIT_SECTION();
    _hash_formatpage(BufferGetPage(ovflbuf), HASH_OVERFLOW_PAGE, opaque->bucket,
                     BufferGetBlockNumber(buf), HASH_NO_BLOCK);
    opaque->next_block = ovflblkno;
    Buffer bufs[2] = {ovflbuf, buf};
    log_pages(rel, bufs, 2);
    END_CRIT_SECTION();
    _hash_wrtnorelbuf(rel, ovflbuf);
    _hash_wrtbuf(rel, buf);
    return ovflbuf;
}

BlockNumber _hash_freeovflpage(Relation rel, Buffer ovflbuf)
{
    BlockNumber ovflblkno = BufferGetBlockNumber(ovflbuf);
    Page ovflpage = BufferGetPage(ovflbuf);
    HashPageTrailer *ovflopaque = HashPageGetTrailer(ovflpage);
    BlockNumber nextblkno = ovflopaque->next_block;
    BlockNumber prevblkno = ovflopaque->prev_block;

    /* The page leaves its chain: it and both neighbours in one record. */
    Buffer bufs[3];
    int nbufs = 0;
    bufs[nbufs++] = ovflbuf;
    Buffer prevbuf = InvalidBuffer;
    Buffer nextbuf = InvalidBuffer;
    if (prevblkno != HASH_NO_BLOCK)
        bufs[nbufs++] = prevbuf = _hash_getbuf(rel, prevblkno, HASH_WRITE);
    if (nextblkno != HASH_NO_BLOCK)
        bufs[nbufs++] = nextbuf = _hash_getbuf(rel, nextblkno, HASH_WRITE);
    START_CRIT_SECTION();
    memset(ovflpage, 0, BLCKSZ);
    if (BufferIsValid(prevbuf))
        HashPageGetTrailer(BufferGetPage(prevbuf))->next_block = nextblkno;
    if (BufferIsValid(nextbuf))
        HashPageGetTrailer(BufferGetPage(nextbuf))->prev_block = prevblkno;
    log_pages(rel, bufs, nbufs);
    END_CRIT_SECTION();
    for (int i = 0; i < nbufs; i++)
        _hash_wrtbuf(rel, bufs[i]);

    /* Then its bit is cleared. */
    Buffer metabuf = _hash_getbuf(rel, HASH_METAPAGE, HASH_READ);
    HashMetaData *metap = HashPageGetMeta(BufferGetPage(metabuf));
    uint32 ovflbitno = blkno_to_bitno(metap, ovflblkno);
    uint32 bitmappage = ovflbitno >> metap->bitmap_shift;
    uint32 bitmapbit = ovflbitno & (bits_per_page(metap) - 1);
    if (bitmappage >= metap->bitmap_count)
        elog(ERROR, "invalid overflow bit number %u", ovflbitno);
    BlockNumber blkno = metap->bitmaps[bitmappage];
    _hash_chgbufaccess(rel, metabuf, HASH_READ, HASH_NOLOCK);

    Buffer mapbuf = _hash_getbuf(rel, blkno, HASH_WRITE);
    START_CRIT_SECTION();
    clear_bit(HashPageGetBitmap(BufferGetPage(mapbuf)), bitmapbit);
    log_pages(rel, &mapbuf, 1);
    END_CRIT_SECTION();
    _hash_wrtbuf(rel, mapbuf);

    _hash_chgbufaccess(rel, metabuf, HASH_NOLOCK, HASH_WRITE);
    if (ovflbitno < metap->first_free) {
        metap->first_free = ovflbitno;
        meta_hint(rel, metabuf);
    }
    _hash_chgbufaccess(rel, metabuf, HASH_READ, HASH_NOLOCK);
    _hash_dropbuf(rel, metabuf);
    return nextblkno;
}

void _hash_squeezebucket(Relation rel, uint32, BlockNumber bucket_blkno)
{
    /* Compaction moves entries: no scan or inserter may be in the chain. */
    Assert(_hash_haslock(rel, bucket_blkno, HASH_EXCLUSIVE));
    BlockNumber wblkno = bucket_blkno;
    Buffer wbuf = _hash_getbuf(rel, wblkno, HASH_WRITE);
    Page wpage = BufferGetPage(wbuf);
    HashPageTrailer *wopaque = HashPageGetTrailer(wpage);
    if (wopaque->next_block == HASH_NO_BLOCK) {
        _hash_relbuf(rel, wbuf);
        return;
    }

    /* The read page starts at the chain's last page. */
    BlockNumber rblkno = wopaque->next_block;
    Buffer rbuf;
    for (;;) {
        rbuf = _hash_getbuf(rel, rblkno, HASH_WRITE);
        BlockNumber next = HashPageGetTrailer(BufferGetPage(rbuf))->next_block;
        if (next == HASH_NO_BLOCK)
            break;
        _hash_relbuf(rel, rbuf);
        rblkno = next;
    }

    for (;;) {
        Page rpage = BufferGetPage(rbuf);
        HashPageTrailer *ropaque = HashPageGetTrailer(rpage);

        /* Move items from the read page to the write page while they fit;
         * the two pages are logged together. */
        int nmoved = 0;
        START_CRIT_SECTION();
        while (PageGetMaxOffsetNumber(rpage) >= FirstOffsetNumber) {
            IndexTuple itup = HashPageGetItem(rpage, FirstOffsetNumber);
            Size itemsz = MAXALIGN(IndexTupleSize(itup));
            if (PageGetFreeSpace(wpage) < itemsz)
                break;
            _hash_pageaddtup(rel, wbuf, itemsz, itup);
            PageIndexTupleDelete(rpage, FirstOffsetNumber);
            nmoved++;
        }
        if (nmoved > 0) {
            Buffer bufs[2] = {wbuf, rbuf};
            log_pages(rel, bufs, 2);
        }
        END_CRIT_SECTION();
        if (nmoved > 0) {
            _hash_wrtnorelbuf(rel, wbuf);
            _hash_wrtnorelbuf(rel, rbuf);
        }

        if (PageGetMaxOffsetNumber(rpage) >= FirstOffsetNumber) {
            /* The write page is full: on to the next, unless that is the
             * read page, and then the chain is as compact as it gets. */
            wblkno = wopaque->next_block;
            _hash_relbuf(rel, wbuf);
            if (wblkno == rblkno) {
                _hash_relbuf(rel, rbuf);
                return;
            }
            wbuf = _hash_getbuf(rel, wblkno, HASH_WRITE);
            wpage = BufferGetPage(wbuf);
            wopaque = HashPageGetTrailer(wpage);
            continue;
        }

        /* The read page is empty: free it and read from the one before. */
        BlockNumber rprev = ropaque->prev_block;
        if (rprev == wblkno) {
            _hash_relbuf(rel, wbuf);
            _hash_freeovflpage(rel, rbuf);
            return;
        }
        _hash_freeovflpage(rel, rbuf);
        rblkno = rprev;
        rbuf = _hash_getbuf(rel, rblkno, HASH_WRITE);
    }
}
