[playlist]
File1=http://a/1
Title1=A
