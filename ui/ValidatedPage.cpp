/*
 * Leaves the decision to the owner's callback, asked at every validation.
 */
#include "ui/ValidatedPage.h"

ValidatedPage::~ValidatedPage() = default;

bool ValidatedPage::validatePage() {
    return check ? check() : true;
}
