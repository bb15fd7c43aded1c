// The class factory of the property page: makes CSonavelPropPage objects for the page's class
// identifier under the ProgID "SONAVEL.SonavelPropPage.1", and registers the page class.
#pragma once

#include "afx/OleObjectFactory.h"

#define SONAVEL_PROPPAGE_PROGID "SONAVEL.SonavelPropPage.1"

class CSonavelPropPageFactory : public COleObjectFactoryEx {
public:
    // A static object of the module; it joins the current module's list of factories.
    CSonavelPropPageFactory();
    ~CSonavelPropPageFactory() override;

    // TRUE registers the page class (without its ProgID, as property pages are), FALSE removes
    // the class; TRUE on success. Runs with the module's state selected.
    BOOL UpdateRegistry(BOOL bRegister) override;
};
