/*
 * Exercises the on-disk record of which photo was sent under which name, and the fingerprints it
 * stores. The file is chosen from the event code and email, written through one DeliveryMemory and
 * read back through later ones, with a broken line put between two good ones. Fingerprints are
 * then compared directly for copies, different pictures, an absent file and two large files.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/images.h"
#include "support/temp_dir.h"
#include "uploader/plan/delivery_memory.h"

using namespace kestrova::uploader;
namespace kt = kestrova::testing;

TEST(DeliveryMemory, RemembersAcrossRestartsAndPassesOverDamage) {
    const kt::TempDir dir;
    // The leading space and the capitals must not matter, or one person would end up with two
    // memories.
    const auto file = DeliveryMemory::file_for(dir.path(), "12345678", " Ana@Example.com");
    EXPECT_EQ(file, DeliveryMemory::file_for(dir.path(), "12345678", "ana@example.com"));
    EXPECT_NE(file, DeliveryMemory::file_for(dir.path(), "12345678", "bo@example.com"));
    EXPECT_EQ(DeliveryMemory::file_for(dir.path(), "../../x", "a").parent_path(),
              dir.path() / "deliveries")
        << "what the photographer typed never leads the file elsewhere";

    kt::write_bytes(dir.path() / "a.jpg", "first camera's photo");
    const auto fingerprint = kestrova::fingerprint_of(dir.path() / "a.jpg");
    ASSERT_TRUE(fingerprint);
    {
        DeliveryMemory memory(file);
        EXPECT_FALSE(memory.find("DSC_5001.jpg"));
        memory.remember({"DSC_5001.jpg", "CamA/DSC_5001.jpg", *fingerprint, "2027-01-02"});
    }
    {
        // The first memory is gone by now, so whatever is found next was read from disk. The added
        // text stops inside a JSON string but ends with a line break, which gives the next record
        // a line of its own.
        std::ofstream damaged(file, std::ios::app);
        damaged << "{\"name\": \"cut off\n";
    }
    DeliveryMemory again(file);
    const auto found = again.find("DSC_5001.jpg");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->source, "CamA/DSC_5001.jpg");
    EXPECT_TRUE(found->fingerprint.same_photo(*fingerprint));
    // The stored date 2027-01-02 is shown as 2 Jan 2027.
    EXPECT_EQ(different_photo_error(*found),
              "the service already has a different photo under this name (sent from "
              "CamA/DSC_5001.jpg on 2 Jan 2027). Choose a naming rule that keeps cameras apart "
              "to send it.");
    again.remember({"DSC_5002.jpg", "CamA/DSC_5002.jpg", *fingerprint, "2027-01-02"});
    EXPECT_TRUE(DeliveryMemory(file).find("DSC_5002.jpg"))
        << "a line after the damage still counts";
}

TEST(DeliveryMemory, FingerprintsTellPhotosApartButNotCopies) {
    const kt::TempDir dir;
    const std::string a = kt::jpeg_bytes(kt::photo_image(64, 48, 1));
    const std::string b = kt::jpeg_bytes(kt::photo_image(64, 48, 2));
    // All three files share one name, so the name cannot help to tell them apart.
    kt::write_bytes(dir.path() / "CamA" / "DSC_5001.jpg", a);
    kt::write_bytes(dir.path() / "CamB" / "DSC_5001.jpg", b);
    kt::write_bytes(dir.path() / "copy" / "DSC_5001.jpg", a);
    const auto fa = kestrova::fingerprint_of(dir.path() / "CamA" / "DSC_5001.jpg");
    const auto fb = kestrova::fingerprint_of(dir.path() / "CamB" / "DSC_5001.jpg");
    const auto fc = kestrova::fingerprint_of(dir.path() / "copy" / "DSC_5001.jpg");
    ASSERT_TRUE(fa && fb && fc);
    EXPECT_FALSE(fa->same_photo(*fb));
    EXPECT_TRUE(fa->same_photo(*fc));
    EXPECT_FALSE(kestrova::fingerprint_of(dir.path() / "missing.jpg"));
    // A large file differs from another in its last bytes alone.
    std::string big(300000, 'x');
    kt::write_bytes(dir.path() / "big1", big);
    // Both files stay 300000 bytes long, so neither the length nor the opening bytes can tell them
    // apart.
    big.back() = 'y';
    kt::write_bytes(dir.path() / "big2", big);
    EXPECT_FALSE(kestrova::fingerprint_of(dir.path() / "big1")
                     ->same_photo(*kestrova::fingerprint_of(dir.path() / "big2")));
}
