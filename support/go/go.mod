module vorpa

go 1.22
