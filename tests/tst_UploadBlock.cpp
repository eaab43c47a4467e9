// The pure rules of the link's requests: cutting an image into upload blocks
// and judging the telephone's replies by their own bytes.

#include "rules/DeviceReply.h"
#include "rules/UploadBlock.h"

#include <QTest>

namespace {

// Copying by iterator range keeps zero bytes, which some rows below carry as data.
TByteArray Bytes(const QByteArray& bytes)
{
    return TByteArray(bytes.begin(), bytes.end());
}

// The buffer starts out all zero and then takes an earlier reply, whose leftovers the next reply
// must not be confused with.
TReplyBuffer BufferWith(const QByteArray& stale)
{
    TReplyBuffer buffer{};
    StoreReply(buffer, stale);
    return buffer;
}

} // namespace

// Qt Test runs each test slot once for every row that its _data partner adds; a failed check ends
// only that row.
class TestUploadBlock : public QObject {
    Q_OBJECT
private slots:
    void nextBlockDataLength_data()
    {
        QTest::addColumn<int>("endAddress");
        QTest::addColumn<int>("uploadAddress");
        QTest::addColumn<int>("count");
        QTest::newRow("one byte") << 0x0801 << 0x0800 << 1;
        QTest::newRow("exactly one full block") << 0x08FB << 0x0800 << 251;
        QTest::newRow("more than a block") << 0x0A58 << 0x0800 << 251;
        QTest::newRow("600 bytes, third block") << 0x0A58 << 0x09F6 << 98;
        // 122 full blocks carry 30622 bytes (0x779E), which puts the last start at 0x7F9E with 97
        // bytes left before the exclusive end 0x7FFF.
        QTest::newRow("30719 bytes, last block") << 0x7FFF << 0x7F9E << 97;
        QTest::newRow("nothing left") << 0x0A58 << 0x0A58 << 0;
        // An address beyond the end must give 0 as well, not a negative length, because
        // imageIntoBlocks loops until the count is 0.
        QTest::newRow("past the end") << 0x0A58 << 0x0B00 << 0;
        // The distance is 0xFFFFFFFE, too large for a 32-bit int; a wrapped difference would be -2
        // and look like nothing left.
        QTest::newRow("far apart") << 0x7FFFFFFF << -0x7FFFFFFF << 251;
    }
    void nextBlockDataLength()
    {
        QFETCH(int, endAddress);
        QFETCH(int, uploadAddress);
        QFETCH(int, count);
        QCOMPARE(NextBlockDataLength(endAddress, uploadAddress), count);
    }

    void buildUploadBlock_data()
    {
        QTest::addColumn<int>("memoryType");
        QTest::addColumn<int>("address");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("block");
        // The expected bytes are 12, the memory type, the address in three bytes with the highest
        // first, then the data: 0x0800 becomes 00 08 00.
        QTest::newRow("one byte") << 1 << 0x0800 << QByteArray("S") << QByteArray::fromHex("1201000800") + "S";
        // The explicit length is needed, since QByteArray would otherwise stop at the zero byte
        // and the row would carry no data.
        QTest::newRow("second block of 252 bytes")
            << 1 << 0x08FB << QByteArray("\0", 1) << QByteArray::fromHex("12010008FB00");
        QTest::newRow("third block of 600 bytes")
            << 1 << 0x09F6 << QByteArray("xy") << QByteArray::fromHex("12010009F6") + "xy";
        QTest::newRow("last block of 30719 bytes")
            << 1 << 0x7F9E << QByteArray("z") << QByteArray::fromHex("1201007F9E") + "z";
        QTest::newRow("24-bit address, other type")
            << 9 << 0x123456 << QByteArray("\xFF", 1) << QByteArray::fromHex("1209123456FF");
    }
    void buildUploadBlock()
    {
        QFETCH(int, memoryType);
        QFETCH(int, address);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, block);
        QCOMPARE(BuildUploadBlock(std::uint8_t(memoryType), address, Bytes(data)).toHex(' '), block.toHex(' '));
    }

    // The blocks that carry a whole image, as the upload sends them one
    // after the other.
    void imageIntoBlocks_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<QByteArray>("lastHeader");
        QTest::addColumn<int>("lastData");
        QTest::newRow("1 byte") << 1 << 1 << QByteArray::fromHex("1201000800") << 1;
        QTest::newRow("251 bytes") << 251 << 1 << QByteArray::fromHex("1201000800") << 251;
        // One byte over a full block costs a second block: it starts at 0x0800 + 251 = 0x08FB and
        // carries 1 byte.
        QTest::newRow("252 bytes") << 252 << 2 << QByteArray::fromHex("12010008FB") << 1;
        QTest::newRow("600 bytes") << 600 << 3 << QByteArray::fromHex("12010009F6") << 98;
        QTest::newRow("30719 bytes") << 30719 << 123 << QByteArray::fromHex("1201007F9E") << 97;
    }
    void imageIntoBlocks()
    {
        QFETCH(int, size);
        QFETCH(int, blocks);
        QFETCH(QByteArray, lastHeader);
        QFETCH(int, lastData);
        TByteArray image(static_cast<std::size_t>(size));
        // 13 is odd, so the pattern repeats only after 256 bytes, not after 251: a block repeated
        // or swapped with its neighbour shows in the joined bytes.
        for (int i = 0; i < size; ++i)
            image[std::size_t(i)] = std::uint8_t(i * 13);
        const std::int32_t end = 0x0800 + size;
        std::int32_t address = 0x0800;
        QByteArray joined;
        QByteArray last;
        int sent = 0;
        // The loop ends when no bytes are left, so address must grow by count in each pass; a
        // count of 0 is never turned into a block.
        while (const std::int32_t count = NextBlockDataLength(end, address)) {
            const auto first = image.begin() + (address - 0x0800);
            last = BuildUploadBlock(1, address, TByteArray(first, first + count));
            // A header of 5 bytes plus 1 to 251 data bytes.
            QVERIFY(last.size() >= 6 && last.size() <= 256);
            // Only the last expected block may be short.
            QVERIFY(sent + 1 == blocks || count == MaxBlockData);
            joined += last.mid(UploadBlockHeaderLength);
            address += count;
            ++sent;
        }
        QCOMPARE(sent, blocks);
        QCOMPARE(last.left(UploadBlockHeaderLength).toHex(' '), lastHeader.toHex(' '));
        QCOMPARE(last.size() - UploadBlockHeaderLength, lastData);
        QCOMPARE(joined, QByteArray(reinterpret_cast<const char*>(image.data()), size));
    }

    void storeReply_data()
    {
        QTest::addColumn<QByteArray>("earlier");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("bufferStart");
        QByteArray counting(300, '\0');
        for (int i = 0; i < counting.size(); ++i)
            counting[i] = char(i);
        // The sixth byte expected is the zero of the fresh buffer: storing adds nothing else
        // behind the reply.
        QTest::newRow("first reply") << QByteArray() << QByteArray("\x06K455") << 5 << QByteArray("\x06K455\0", 6);
        // Only the first byte is overwritten; K455 stays behind, and the length of 1 alone tells
        // that it is old.
        QTest::newRow("shorter after longer keeps the tail")
            << QByteArray("\x06K455") << QByteArray("\x15") << 1 << QByteArray("\x15K455");
        QTest::newRow("empty reply leaves the buffer") << QByteArray("\x06K455") << QByteArray() << 0
                                                       << QByteArray("\x06K455");
        QTest::newRow("zero bytes count") << QByteArray() << QByteArray("\0\0\x06", 3) << 3 << QByteArray("\0\0\x06", 3);
        QTest::newRow("300 bytes cut to 256") << QByteArray() << counting << 256 << counting.left(256);
    }
    void storeReply()
    {
        QFETCH(QByteArray, earlier);
        QFETCH(QByteArray, reply);
        QFETCH(int, length);
        QFETCH(QByteArray, bufferStart);
        TReplyBuffer buffer = BufferWith(earlier);
        QCOMPARE(int(StoreReply(buffer, reply)), length);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(buffer.data()), bufferStart.size()), bufferStart);
        // The reply's own bytes count, nothing behind them.
        if (length > 0)
            QCOMPARE(ReplyByte(buffer, std::uint16_t(length), length - 1), int(std::uint8_t(reply.at(length - 1))));
        // Index length is the first one outside the reply. In the row of a shorter reply after a
        // longer one, index 1 still holds K, yet the answer must be -1.
        QCOMPARE(ReplyByte(buffer, std::uint16_t(length), length), -1);
    }

    // Bytes at or beyond the reply's length are absent, whatever the buffer
    // still holds from earlier replies.
    void judgingReplies_data()
    {
        QTest::addColumn<QByteArray>("earlier");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("acknowledged");
        QTest::addColumn<bool>("k7");
        QTest::newRow("K7 identification") << QByteArray() << QByteArray("\x06K455-004711") << true << true;
        QTest::newRow("exactly five bytes") << QByteArray() << QByteArray("\x06K455") << true << true;
        // The device type is read from the second byte on, whatever the first byte says.
        QTest::newRow("refusal byte, still a K7") << QByteArray() << QByteArray("\x15K455") << false << true;
        QTest::newRow("other device type") << QByteArray() << QByteArray("\x06K123-004711") << true << false;
        // The buffer still holds the whole earlier identification, as the three new bytes equal
        // the old ones; only the length of 3 rules the K7 out.
        QTest::newRow("short identification after a K7 reply")
            << QByteArray("\x06K455-004711") << QByteArray("\x06K4") << true << false;
        QTest::newRow("empty reply after an acknowledgement")
            << QByteArray("\x06") << QByteArray() << false << false;
        QTest::newRow("refusal") << QByteArray() << QByteArray("\x15") << false << false;
        QTest::newRow("acknowledgement") << QByteArray("\x15") << QByteArray("\x06") << true << false;
        QTest::newRow("nothing ever received") << QByteArray() << QByteArray() << false << false;
    }
    void judgingReplies()
    {
        QFETCH(QByteArray, earlier);
        QFETCH(QByteArray, reply);
        QFETCH(bool, acknowledged);
        QFETCH(bool, k7);
        TReplyBuffer buffer = BufferWith(earlier);
        // Both judgements need the length from this very call, for the buffer alone cannot tell
        // new bytes from old.
        const std::uint16_t length = StoreReply(buffer, reply);
        QCOMPARE(IsAcknowledgement(buffer, length), acknowledged);
        QCOMPARE(CarriesK7DeviceType(buffer, length), k7);
    }
};

// The tests need no window, so this main creates only a QCoreApplication.
QTEST_GUILESS_MAIN(TestUploadBlock)
#include "tst_UploadBlock.moc"
