list(APPEND QXPLATFORM_LIBS qxsmbiosimage)
