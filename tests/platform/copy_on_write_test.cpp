// The copy-on-write step behind the Redis client's in-place list change. Run under
// ThreadSanitizer in CI (the ListChange.* filter): a reader on another thread that lets go of its
// share must happen before a change made in place.

#include <thread>

#include <gtest/gtest.h>

#include "platform/db/copy_on_write.h"

namespace twotaps {
namespace {

using db::CopyOnWrite;
using db::Json;

const auto kAppendOne = [](Json& list) { list.push_back(1); };
const auto kCopyAndAppendOne = [](const Json& list) {
    Json copy = list;
    copy.push_back(1);
    return copy;
};

TEST(ListChange, CopyOnWriteChangesInPlaceOnlyAValueItMadeAndNobodyElseHolds) {
    struct Case {
        const char* what;
        bool madeHere;
        bool otherShare;
        bool inPlace;
    };
    const Case cases[] = {
        {"made here, held once", true, false, true},
        {"made here, another share held", true, true, false},
        {"made elsewhere (make_shared)", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<const Json> value =
            c.madeHere ? CopyOnWrite::make(Json::array({0})) : std::make_shared<const Json>(Json::array({0}));
        std::shared_ptr<const Json> other = c.otherShare ? value : nullptr;
        const CopyOnWrite::Changed changed = CopyOnWrite::change(value, kAppendOne, kCopyAndAppendOne);
        EXPECT_EQ(changed.inPlace, c.inPlace);
        EXPECT_EQ(*changed.value, Json::array({0, 1}));
        EXPECT_EQ(changed.value == value, c.inPlace);
        // A share held elsewhere never sees the change; a copy can be changed in place later.
        if (other) {
            EXPECT_EQ(*other, Json::array({0}));
        }
        EXPECT_TRUE(CopyOnWrite::changeable(changed.value));
    }
}

TEST(ListChange, AReaderOnAnotherThreadLetsGoBeforeTheValueIsChangedInPlace) {
    // The reader reads every element and lets go; the writer then changes the same value in
    // place. ThreadSanitizer reports a race if letting go does not order the reads first.
    for (int round = 0; round < 200; ++round) {
        std::shared_ptr<const Json> value = CopyOnWrite::make(Json::array({1, 2, 3}));
        std::thread reader([share = value]() mutable {
            int sum = 0;
            for (const Json& element : *share) sum += element.get<int>();
            EXPECT_EQ(sum, 6);
            share.reset();
        });
        // use_count() is a plain read: it orders nothing, so the change must.
        while (value.use_count() != 1) std::this_thread::yield();
        const CopyOnWrite::Changed changed = CopyOnWrite::change(value, kAppendOne, kCopyAndAppendOne);
        reader.join();
        EXPECT_TRUE(changed.inPlace);
        EXPECT_EQ(value->size(), 4u);
    }
}

}  // namespace
}  // namespace twotaps
