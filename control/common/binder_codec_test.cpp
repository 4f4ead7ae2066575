// The server codec against the daemon's own client routines: what the proxy
// writes decodes here, and what is encoded here the proxy reads back.
#include "control/common/binder_codec.h"

#include <gtest/gtest.h>

#include <set>

#include "service/Bpvd_service.h"
#include "service/Ivd_service.h"
#include "service/transaction_codes.h"

namespace {

using android::Parcel;
using vdcontrol::RequestFields;
namespace wire = vdcontrol::wire;

// Starts a request as a client does, with the interface token ahead of the fields; tests append
// fields and rewind.
Parcel request() {
    Parcel p;
    p.writeInterfaceToken(Ivd_service::descriptor);
    return p;
}

TEST(BinderCodecTest, DecodesTheProxysRequestFields) {
    Parcel p = request();
    // The lone byte E9 is not valid UTF-8, so it shows that charArray passes bytes on without
    // converting them.
    Bpvd_service::writeString(p, "ab\xE9");
    Bpvd_service::writeString(p, "");
    p.writeInt32(-7);
    p.writeString16(android::String16("FAILURE:caf\xC3\xA9"));
    // Writing leaves the position at the end, so it has to go back to 0 before the token can be
    // read.
    p.setDataPosition(0);
    RequestFields in(p);
    ASSERT_TRUE(in.tokenOk());
    EXPECT_EQ(in.charArray(), "ab\xE9");
    EXPECT_EQ(in.charArray(), "");
    EXPECT_EQ(in.int32(), -7);
    EXPECT_EQ(in.string16(), "FAILURE:caf\xC3\xA9");
    EXPECT_TRUE(in.ok());
    // Reading past the end fails and says so.
    EXPECT_EQ(in.int32(), 0);
    EXPECT_FALSE(in.ok());
}

TEST(BinderCodecTest, RefusesMalformedRequests) {
    Parcel noToken;
    noToken.writeInt32(1);
    noToken.setDataPosition(0);
    EXPECT_FALSE(RequestFields(noToken).tokenOk());

    // Each case is a char array that must clear ok(): 5 bytes announced with one word left, a
    // count of -1, and 0x141, which is 321 and above 255.
    struct Case {
        const char* what;
        std::vector<int32_t> words;
    } cases[] = {
            {"a count beyond the request", {5, 'a'}},
            {"a negative count", {-1}},
            {"a word that is not one byte", {1, 0x141}},
    };
    for (const Case& c : cases) {
        Parcel p = request();
        for (int32_t w : c.words)
            p.writeInt32(w);
        p.setDataPosition(0);
        RequestFields in(p);
        // The returned text does not matter here, only the flag that the call leaves behind.
        in.charArray();
        EXPECT_FALSE(in.ok()) << c.what;
    }
}

TEST(BinderCodecTest, RepliesReadBackThroughTheProxy) {
    // Every byte value survives the narrow encoding, UTF-8 included.
    std::string text = "SUCCESS caf\xC3\xA9 \x01\xFF";
    Parcel n = wire::narrow(text);
    n.setDataPosition(0);
    ASSERT_EQ(n.readExceptionCode(), 0);
    EXPECT_EQ(Bpvd_service::getString(n), text);

    std::string got = "untouched";
    Parcel sn = wire::statusNarrow("/storage/1A2B-3C4D/");
    sn.setDataPosition(0);
    EXPECT_EQ(Bpvd_service::getString(sn, got), 0);
    EXPECT_EQ(got, "/storage/1A2B-3C4D/");

    // With status 1 the proxy answers -1 and does not hand out the text, although the reply
    // contains it.
    Parcel refused = wire::statusNarrow("secret", 1);
    refused.setDataPosition(0);
    got = "untouched";
    EXPECT_EQ(Bpvd_service::getString(refused, got), -1);
    EXPECT_EQ(got, "untouched");

    int value = 0;
    Parcel si = wire::statusInt(42);
    si.setDataPosition(0);
    EXPECT_EQ(Bpvd_service::getInt(si, value), 0);
    EXPECT_EQ(value, 42);

    std::string many[3];
    Parcel sm = wire::statusMulti({"a", "bc"});
    sm.setDataPosition(0);
    EXPECT_EQ(Bpvd_service::getMultString(sm, many, 3), 0);
    EXPECT_EQ(many[0], "a");
    EXPECT_EQ(many[1], "bc");

    std::vector<std::string> list;
    Parcel sv = wire::statusVector({"41.5", "caf\xC3\xA9"}, 9);
    sv.setDataPosition(0);
    EXPECT_EQ(Bpvd_service::readStringVector(sv, list), 0);
    EXPECT_EQ(list, (std::vector<std::string>{"41.5", "caf\xC3\xA9"}));
    // The tail is read straight from the Parcel: 9 comes out only if readStringVector consumed the
    // strings exactly.
    EXPECT_EQ(sv.readInt32(), 9);

    Parcel ex = wire::exception(android::EX_SECURITY, "bad interface token");
    ex.setDataPosition(0);
    EXPECT_EQ(ex.readExceptionCode(), android::EX_SECURITY);
}

TEST(BinderCodecTest, EveryOperationHasOneShapeAndTheUnusedCodesNone) {
    std::set<uint32_t> codes;
    for (const vdcontrol::OperationInfo& info : vdcontrol::operations()) {
        // insert reports false for a code already seen, so two rows with the same code fail here.
        EXPECT_TRUE(codes.insert(info.code).second) << info.name;
        // Comparing addresses shows that the lookup finds this very row; an earlier row with the
        // same code would be returned instead.
        EXPECT_EQ(vdcontrol::operationInfo(info.code), &info);
    }
    // A new operation changes this count, and the codes tested below must stay without a row.
    EXPECT_EQ(codes.size(), 51u);
    for (uint32_t code = 9; code <= 17; ++code)
        EXPECT_EQ(vdcontrol::operationInfo(code), nullptr) << code;
    EXPECT_EQ(vdcontrol::operationInfo(45), nullptr);
    EXPECT_EQ(vdcontrol::operationInfo(62), nullptr);
    EXPECT_EQ(vdcontrol::operationInfo(vdcode::getCpuTemp)->shape, vdcontrol::ReplyShape::SV);
}

}  // namespace
