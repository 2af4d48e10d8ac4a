// The facade opens a card only when the card's password check accepts it.
#include <gtest/gtest.h>

#include "ControlTestSupport.h"
#include "TestSupport.h"
#include "maintenance/CDiskSystem.h"

namespace qrn {
namespace {

// The card gets password 1234, and a second card is built unformatted with a smaller sector count;
// only the right password on the first card opens it.
TEST(FacadeOpenCard, ThePasswordCheckComesFirst) {
    test::TempDir dir;
    const std::string card = test::MakeCard(dir, "card.img");
    recsim::CardImageSpec smallSpec;
    smallSpec.sectors = 0x400000;
    smallSpec.unformatted = true;
    const std::string small = test::MakeCard(dir, "small.img", smallSpec);
    ASSERT_FALSE(card.empty() || small.empty());
    // Changing from an empty old password must succeed (0), or every case below would test the
    // wrong card state.
    ASSERT_EQ(CDiskSystem().ChangePassword(card, "", "1234"), 0);

    const struct {
        std::string card, password;
        int32_t opened;
        PasswordCheck check;
    } cases[] = {
        {card, "", YQCtrl::kNoControl, PasswordCheck::kWrongPassword},
        {card, "4321", YQCtrl::kNoControl, PasswordCheck::kWrongPassword},
        {small, "", YQCtrl::kNoControl, PasswordCheck::kCardTooSmall},
        {card, "1234", 0, PasswordCheck::kAccepted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card + " with '" + c.password + "'");
        YQCtrl control;
        // The check starts at 99, so the EXPECT on `check` also fails when OpenCard never writes
        // it.
        auto check = static_cast<PasswordCheck>(99);
        EXPECT_EQ(control.OpenCard(c.card, c.password, &check), c.opened);
        EXPECT_EQ(check, c.check);
        // OpenCard returns 0 on success, and the card file system must be attached exactly then.
        EXPECT_EQ(control.CardFileSystem().IsOpen(), c.opened == 0) << "refused, yet attached";
        control.CardFileSystem().CloseAll();
    }
}

}  // namespace
}  // namespace qrn
